# Indoor-only walk plans for the indoor simulator's route tests, written by
# tools/walkplan/make_walkplan.py. Shapes are Mercator metres near Monaco:
# five bound values, an absolute point, then differences.


def _step(distance, y, **more):
    d = {"start": [1.0, 2.0], "end": [3.0, 4.0], "distance": distance, "duration": distance, "type": 1,
         "floor": "F1", "building": "B1", "shape": [0.0] * 5 + [828000.0, y, 0.0, distance * 1.5]}
    d.update(more)
    return d


PLANS = {
    "three_steps": {
        "indoor": [{
            "option": {"error": 0, "total": 1, "type": 2},
            "routes": [{"distance": 60, "duration": 60, "legs": [{
                "start": [1.0, 2.0], "end": [5.0, 6.0], "distance": 60, "duration": 60,
                "steps": [_step(10, 5400000.0),
                          _step(20, 5400015.0, floor="F2", pois=[{"type": 3, "name": "Lift", "location": [7.0, 8.0]},
                                                                 {"type": 2, "name": "Door", "location": [9.0, 9.5]}]),
                          _step(30, 5400045.0, floor="F3")]}]}],
        }],
    },
}
