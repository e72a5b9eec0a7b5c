"""Service entry points of the core: exiting tail stubs on the general
resolver, each looking up the first name of its alias set."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from entry import Entry  # noqa: E402

EXIT_HANDLER = "AXO_SET_EXIT_HANDLER"

EXPECTED = {
    "entry points": 87,
    "by-value double arguments": 1,
}


def _unit(first):
    # One unit per service, named after it with a leading underscore.
    return "_" + first.lower().removeprefix("axo_")


def entries(root):
    out = []
    with open(os.path.join(root, "core", "service.tsv")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            names, args, result, _ = line.rstrip("\n").split("\t")
            names = names.split(",")
            kinds = [] if args == "none" else [a.strip() for a in args.split(",")]
            fargs = sum(1 for k in kinds if k == "double")
            e = Entry(names=names, lookup=names[0], resolver="general", policy="exit",
                      result=result, fwd="tail", args=len(kinds) - fargs, fargs=fargs,
                      unit=_unit(names[0]), family="service")
            if names[0] == EXIT_HANDLER:
                e.pre_store = "custom_exit"
            out.append(e)
    return out


def counts(ents):
    return {
        "entry points": len(ents),
        "by-value double arguments": sum(e.fargs for e in ents),
    }


def check(ents):
    for e in ents:
        e.check()
    got = counts(ents)
    bad = [f"{k}: stated {v}, tables give {got.get(k)}" for k, v in EXPECTED.items() if got.get(k) != v]
    if bad:
        raise SystemExit("service counts:\n  " + "\n  ".join(bad))


if __name__ == "__main__":
    ents = entries(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    check(ents)
    print(counts(ents), sum(len(e.names) for e in ents), "names")
