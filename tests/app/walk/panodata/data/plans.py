"""Walk plans of the panorama suite, for tools/walkplan/make_walkplan.py
(--plan NAME picks one of PLANS): straight routes east near Monaco in
Mercator metres, every link 10 m long, so that a route distance names one
link ("s<step>l<link>")."""

X0, Y0 = 826000, 5420000


def straight(step_lengths, pano=1, no_pano_step=None):
    steps, x = [], X0
    for s, length in enumerate(step_lengths):
        count = length // 10
        points = [(x + 10 * i, Y0) for i in range(count + 1)]
        values, px, py = [0, 0, 0, 0, 0], 0, 0
        for px1, py1 in points:
            values += [px1 - px, py1 - py]
            px, py = px1, py1
        flag = 0 if s == no_pano_step else pano
        links = [{"id": "s%dl%d" % (s, k), "end": k + 1, "length": 10, "pano": flag} for k in range(count)]
        steps.append({"shape": values, "road_name": "Rue %d" % s, "cross_index": count, "turn_kind": 3,
                      "step_attr": 0, "is_ring": 0, "width_class": 0, "length": length, "time": length,
                      "links": links})
        x += 10 * count
    total = sum(step_lengths)
    leg = {"start": [X0, Y0], "end": [x, Y0], "uid": "leg", "end_name": "End", "length": total, "time": total,
           "dest_dir": 0, "dest_attr": 0, "steps": steps}
    return {"option": {"spath_type": 1, "end_city": [{"id": 7}]}, "routes": [{"legs": [leg], "route_id": "pano"}]}


PLANS = {
    "items_short": straight([100, 100, 20]),
    "items_long": straight([100, 100, 100]),
    "no_pano": straight([100, 100, 20], no_pano_step=0),
}
