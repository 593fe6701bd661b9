"""Walk plans of the route-building suite, for tools/walkplan/make_walkplan.py
(--plan NAME picks one of PLANS). Shapes in units of 0.00001 degree unless
the plan's spath type is 1 (Mercator metres)."""
import copy
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "..",
                                "..", "tools", "walkplan"))
import walkcoord  # noqa: E402


def shape(points):
    out = [0, 0, 0, 0, 0]
    px, py = 0, 0
    for x, y in points:
        out += [x - px, y - py]
        px, py = x, y
    return out


def mercator(lon, lat):
    x, y = walkcoord.coordtrans("gcj02ll", "zq09mc", lon, lat)
    return [int(round(x)), int(round(y))]


def step(points, links, cross, length, **more):
    s = {"shape": shape(points), "road_name": "Rue", "cross_index": cross, "turn_kind": 2, "step_attr": 0,
         "is_ring": 0, "width_class": 0, "length": length, "time": length, "links": links}
    s.update(more)
    return s


def link(end, length, **more):
    d = {"id": "link%d" % end, "end": end, "length": length}
    d.update(more)
    return d


def leg(steps, length, dest_dir=0, dest_attr=0, **more):
    d = {"start": [0, 0], "end": [1, 1], "uid": "leg", "end_name": "End", "length": length, "time": length,
         "dest_dir": dest_dir, "dest_attr": dest_attr, "steps": steps}
    d.update(more)
    return d


# One leg of three steps; the first is the plain shape 0,0,0,0,0,100,200,100,-50.
ONE_LEG = {
    "option": {"spath_type": 0},
    "routes": [{
        "route_id": "route-1",
        "guide_text": [{"kind": 1, "text": "near"}, {"kind": 2, "text": "far"}, {"kind": 3, "text": "arrived"},
                       {"kind": 4, "text": "unknown kind"}, {"kind": 2}],
        "legs": [leg([
            {"shape": [0, 0, 0, 0, 0, 100, 200, 100, -50], "road_name": b"Rue \xff du Port", "cross_index": 1,
             "turn_kind": 2, "walk_kind": 0, "step_attr": 1, "is_ring": 0, "width_class": 4, "length": 10,
             "time": 8, "cloud_guide": 1,
             "links": [{"id": "first-link-id-longer-than-15", "end": 1, "length": 0, "road_width": 7,
                        "road_level": -2, "cross_num": 2, "cross_dist": 40}],
             "guide_v1": [{"distance": 12, "text": "v1 guide"}, {"distance": -1, "text": "negative"}],
             "guide_v2": [{"pieces": ["P0", "P1", "P2"], "pre_dist": 9,
                           "sub": [{"distance": 20, "parts": ["Q0", "Q1"], "after_dist": 7}]},
                          {"pieces": ["X"], "sub": [{"distance": 30, "parts": ["Y"]}]}]},
            step([(200, 150), (300, 150), (300, 300)], [link(1, 10), link(2, 15)], 1, 25, width_class=1),
            step([(300, 300), (300, 400)], [link(1, 10)], 1, 10, width_class=2),
        ], 45, dest_dir=2, dest_attr=5, value8=7, end_name="终点")],
    }],
}

# One step in Mercator metres near Monaco.
MERCATOR = {
    "option": {"spath_type": 1},
    "routes": [{"legs": [leg([step([(828000, 5400000), (828150, 5399920), (828190, 5399980)],
                                   [link(2, 30)], 2, 30)], 30)]}],
}

_A = [(1000, 1000), (1000, 1100), (1100, 1100)]
# Two legs: construction sites on both kinds of link, a face POI, policy and option data.
TWO_LEGS = {
    "option": {
        "spath_type": 0, "server_time": "2026-12-15 07:00", "session_id": "session-9",
        "start": {"name": "Start tag 1", "name_alt": "Start tag 2", "uid": "start-uid", "pos": mercator(0.01, 0.01),
                  "floor": "F1", "building": "B1"},
        "start_city": {"id": 132},
        "end": [{"name_alt": "End only tag 2", "uid": "end-uid", "pos": mercator(0.012, 0.012), "desc": "voice"}],
        "end_city": [{"id": 131}],
    },
    "routes": [{
        "policy": {
            "index": 2,
            "start": {"name": "Policy start", "uid": "ps", "pos": mercator(7.42, 43.73)},
            "end": [{"name": "Policy end 0", "pos": mercator(7.43, 43.74)},
                    {"name_alt": "Policy end", "pos": mercator(7.44, 43.75), "floor": "B2"}],
        },
        "legs": [
            leg([
                step(_A, [link(1, 11), link(2, 11)], 1, 22,
                     construction=[{"name": "works", "pos": [1003, 1050], "kind": 4, "detail": "closed",
                                    "number_x": "1.5", "number_y": "-2.25"},
                                   {"name": "works beyond", "pos": [1050, 1104], "kind": 4}],
                     face_poi=[{"name": "Cafe", "pos": mercator(0.0098, 0.0105),
                                "pos_second": mercator(0.0098, 0.0106), "short_text": "open",
                                "text1": "one", "text2": "two", "name2": "alias", "extra12": 7}]),
                step([(1100, 1100), (1200, 1100)], [link(1, 11)], 1, 11),
            ], 33, dest_dir=3, dest_attr=1),
            leg([step([(1200, 1100), (1200, 1200)], [link(1, 11)], 1, 11)], 11, dest_dir=1),
        ],
    }],
}

CONSTRUCTION_SITE = (1003, 1050)


def _indoor_step(shape_values, **more):
    d = {"start": [1.0, 2.0], "end": [3.0, 4.0], "distance": 10, "duration": 12, "type": 1, "shape": shape_values}
    d.update(more)
    return d


_GOOD_INDOOR_SHAPE = [0.0] * 5 + [828000.0, 5400000.0, 10.0, 5.0]
INDOOR = {
    "routes": [{"legs": [leg([step([(0, 0), (0, 100)], [link(1, 11)], 1, 11)], 11)]}],
    "indoor": [
        {"option": {"error": 0, "total": 1, "type": 2},
         "routes": [{"distance": 30, "duration": 40, "legs": [{
             "start": [1.0, 2.0], "end": [5.0, 6.0], "distance": 30, "duration": 40,
             "steps": [_indoor_step([0.0] * 6),
                       _indoor_step([0.0] * 5 + [828000.0, 5400000.0], floor_alt="F2", building="BLD",
                                    pois=[{"type": 7, "name": "hidden", "location": [1.0, 1.0]},
                                          {"type": 3, "name": "Lift", "name_alt": "uid-lift",
                                           "location": [7.0, 8.0]},
                                          {"type": 2, "name_alt": "only uid", "location": [9.0, 9.5]}])]}]}]},
        {"routes": [{"legs": [{"start": [1.0, 2.0], "end": [5.0, 6.0],
                               "steps": [_indoor_step(_GOOD_INDOOR_SHAPE, floor="F3", floor_alt="F9")]}]}]},
    ],
}

INDOOR_SECOND_FAILS = copy.deepcopy(INDOOR)
INDOOR_SECOND_FAILS["indoor"][1]["routes"][0] = {"distance": 5}


def _bad(mutate):
    plan = copy.deepcopy(ONE_LEG)
    mutate(plan["routes"][0]["legs"][0]["steps"])
    return plan


def _short_second(steps):
    steps[1]["second_status"] = 1
    steps[1]["second_shape"] = shape([(200, 150), (300, 150)])
    steps[1]["links"][0]["attr"] = 0x40


def _set(key, value, index=0):
    def f(steps):
        steps[index][key] = value
    return f


def _link_end(index, end):
    def f(steps):
        steps[1]["links"][index]["end"] = end
    return f


PLANS = {
    "one_leg": ONE_LEG,
    "mercator": MERCATOR,
    "two_legs": TWO_LEGS,
    "indoor": INDOOR,
    "indoor_second_fails": INDOOR_SECOND_FAILS,
    "shape8": _bad(_set("shape", [0, 0, 0, 0, 0, 100, 200, 100])),
    "link_past_points": _bad(_link_end(1, 3)),
    "link_backwards": _bad(_link_end(1, 0)),
    "cross_at_count": _bad(_set("cross_index", 3, 1)),
    "short_second_shape": _bad(_short_second),
    "option_without_ends": {"option": {"start": {"name": "s", "pos": [1, 2]}, "end_city": [{"id": 1}]},
                            "routes": ONE_LEG["routes"]},
}
