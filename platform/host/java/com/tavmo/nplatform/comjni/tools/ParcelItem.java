package com.tavmo.nplatform.comjni.tools;

import android.os.Bundle;
import android.os.Parcelable;

/** A Bundle carried as a parcelable item. */
public class ParcelItem implements Parcelable {
    private Bundle bundle;

    public ParcelItem() {}

    public ParcelItem(Bundle bundle) { this.bundle = bundle; }

    public Bundle getBundle() { return bundle; }
    public void setBundle(Bundle bundle) { this.bundle = bundle; }
}
