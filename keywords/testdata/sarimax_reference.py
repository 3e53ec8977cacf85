#!/usr/bin/env python3
"""Fits the reference seasonal ARIMA (statsmodels SARIMAX, default options) to series read from a
JSON file and prints what our estimator is compared against, as JSON on stdout.

Input:  {"order": [p,d,q], "seasonal_order": [P,D,Q,s], "steps": 7, "repeat": 1,
         "series": [{"name": "...", "y": [...]}, ...],
         "params_at": optional list (one per series) of constrained parameter vectors whose
                      log-likelihood and forecasts are reported as "loglike_at", "forecast_at"}
Output: {"available": true, "version": "...", "results": [{"name", "start_params", "params",
         "loglike", "converged", "iterations", "forecast", "seconds", "loglike_at", "forecast_at"}]}
When statsmodels cannot be imported the output is {"available": false, "reason": "..."}.
"""
import json
import sys
import time
import warnings


def main():
    try:
        import numpy as np
        import statsmodels
        from statsmodels.tsa.statespace.sarimax import SARIMAX
    except Exception as e:  # pragma: no cover - depends on the machine
        print(json.dumps({"available": False, "reason": str(e)}))
        return 0

    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    order = tuple(job.get("order", [1, 1, 1]))
    seasonal = tuple(job.get("seasonal_order", [1, 1, 1, 12]))
    steps = int(job.get("steps", 7))
    repeat = int(job.get("repeat", 1))
    params_at = job.get("params_at")

    results = []
    for i, s in enumerate(job["series"]):
        y = np.asarray(s["y"], dtype=float)
        best = None
        for _ in range(repeat):
            t0 = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                model = SARIMAX(y, order=order, seasonal_order=seasonal)
                res = model.fit(disp=False)
                fc = res.forecast(steps)
            dt = time.perf_counter() - t0
            best = dt if best is None else min(best, dt)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            start = model.start_params
        r = {
            "name": s.get("name", str(i)),
            "start_params": [float(v) for v in start],
            "params": [float(v) for v in res.params],
            "loglike": float(res.llf),
            "converged": bool(res.mle_retvals.get("converged", False)),
            "iterations": int(res.mle_retvals.get("iterations", -1)),
            "forecast": [float(v) for v in fc],
            "seconds": best,
        }
        if params_at is not None and params_at[i] is not None:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                at = np.asarray(params_at[i], dtype=float)
                r["loglike_at"] = float(model.loglike(at))
                r["forecast_at"] = [float(v) for v in model.filter(at).forecast(steps)]
        results.append(r)
    print(json.dumps({"available": True, "version": statsmodels.__version__, "results": results}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
