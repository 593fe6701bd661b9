package android.os;

/** Marker for values a Bundle can carry in parcelable arrays and lists. */
public interface Parcelable {}
