"""Expected counts as data, checked by one counter.

A counts file (<family directory>/<family>.counts) holds one count a line:

    MEASURE [FILTER ...] = VALUE        # comment
    group NAME: FILTER ...              # comment

MEASURE is entries, names, routines, slots or lookups, max.A, min.A or
sum.A of a numeric attribute A, or values.A, the number of distinct values
of an attribute A.  A FILTER keeps the entries whose attribute
matches: A=v (v may be a comma list of choices, each may hold * wildcards
or be a range FIRST..LAST, which compares as text with '_' before every
letter and digit), A!=v, A>=n, A<=n, A>n, A<n.

A group line names the entries its filters keep (a filter may name earlier
groups); the counts after it select them with group=NAME.  Counts name row
sets by what the rows hold, never by the table files that hold them: no
attribute names a table, so a filter on one is an unknown attribute.
Attributes of an entry point:

  family routine prec form width resolver policy result lookup
  fwd      tail or call as it hands the call on (- for hand, data)
  kind     the row's template: auto, tail, call, adapter, bracket, switch,
           hand or data
  name     any of its exported names        has   any of its argument classes
  names    exported names                   args  visible arguments
  words    visible integer-class words      sse   vector-class arguments
  appended appended constants               ones, zeros  constants 1 and 0
  lens     caller's lengths handed on       stack stack words the routine gets
  vstack   visible stack words              open  1 when the count is open
  shared   1 when the slot is another's     nforms entry points of its routine
  twin     yes when its routine has an ILP64 form
  forms    its routine's form tokens, space-separated (match with *)
  spread   most minus fewest arguments over its routine's entry points
  charword stack word (from 1) of its by-value char (s8), 0 if none
  looks    place (from 1) of the looked-up name among its names, 0 if none
  dwords   visible 32-bit integer arguments (i32, u32, s32)
  store    the symbol its first argument is stored into, - if none
  group    any of the groups it belongs to
"""

import fnmatch
import re
from collections import defaultdict

from grammar import SSE_CLASSES, TableError

_FILTER = re.compile(r"([a-z_]+)(!=|>=|<=|=|>|<)(.+)")
_SETS = ("name", "has", "group")
_GROUP = re.compile(r"group\s+([A-Za-z0-9_.+-]+)\s*:(.*)")


def attributes(ents):
    per_routine = defaultdict(list)
    for e in ents:
        per_routine[(e.family, e.routine)].append(e)
    out = []
    for e in ents:
        p = e.plan
        args = e.sig.args
        visible = [c for c in args if not c.startswith("=")]
        mates = per_routine[(e.family, e.routine)]
        a = dict(
            family=e.family,
            routine=e.routine,
            prec=e.prec or "-",
            form=e.form or "-",
            width=e.width or "-",
            resolver=e.resolver,
            policy=e.policy,
            fwd=p.fwd if p is not None else "-",
            kind=e.kind,
            result=e.sig.result,
            lookup=e.lookup,
            name=set(e.names),
            has=set(args),
            names=len(e.names),
            args=len(visible),
            words=sum(1 for c in visible if c not in SSE_CLASSES) + visible.count("desc"),
            sse=sum(1 for c in visible if c in SSE_CLASSES),
            appended=len(args) - len(visible),
            ones=args.count("=1"),
            zeros=args.count("=0"),
            lens=args.count("len"),
            open=int(e.sig.open),
            shared=int(e.slot is not None),
            nforms=len(mates),
            twin="yes" if any(m.width == "ilp64" for m in mates) else "no",
            forms=" ".join(sorted(m.form for m in mates)),
            looks=e.names.index(e.lookup) + 1 if e.lookup in e.names else 0,
            dwords=sum(1 for c in visible if c in ("i32", "u32", "s32")),
            store=e.store or "-",
            group=set(),
        )
        nargs = [sum(1 for c in m.sig.args if not c.startswith("=")) for m in mates]
        a["spread"] = max(nargs) - min(nargs)
        a["charword"] = 0
        if p is not None:
            a["charword"] = next(
                (l[1] + 1 for x in p.args if x.cls == "s8" for l in x.locs if l[0] == "stack"), 0
            )
            a["stack"] = p.stack_words
            a["vstack"] = sum(1 for x in p.args if not x.appended for l in x.locs if l[0] == "stack")
        else:
            a["stack"] = a["vstack"] = 0
        a["entry"] = e
        out.append(a)
    return out


def _range_key(text):
    return text.replace("_", " ")


def _hit(value, pat):
    first, dots, last = pat.partition("..")
    if dots:
        return _range_key(first) <= _range_key(value) <= _range_key(last)
    return fnmatch.fnmatchcase(value, pat)


def _match(a, f):
    m = _FILTER.fullmatch(f)
    if not m:
        raise TableError("filter %r" % f)
    key, op, want = m.groups()
    if key not in a:
        raise TableError("unknown attribute %r" % key)
    have = a[key]
    if op in ("=", "!="):
        pats = want.split(",")
        values = have if key in _SETS else {str(have)}
        hit = any(_hit(v, p) for v in values for p in pats)
        return hit if op == "=" else not hit
    if key in _SETS:
        raise TableError("filter %r" % f)
    n = int(want)
    return {">=": have >= n, "<=": have <= n, ">": have > n, "<": have < n}[op]


def measure(attrs, key):
    words = key.split()
    what, filters = words[0], words[1:]
    sel = [a for a in attrs if all(_match(a, f) for f in filters)]
    if what == "entries":
        return len(sel)
    if what == "names":
        return sum(a["names"] for a in sel)
    if what == "routines":
        return len({(a["family"], a["routine"]) for a in sel})
    if what == "slots":
        return len({a["entry"].slot or a["entry"].primary for a in sel})
    if what == "lookups":
        return len({a["lookup"] for a in sel})
    agg, _, attr = what.partition(".")
    if agg == "values" and attr:
        return len({str(a[attr]) for a in sel})
    if agg in ("max", "min", "sum") and attr:
        vals = [a[attr] for a in sel]
        if not vals:
            return None
        return {"max": max, "min": min, "sum": sum}[agg](vals)
    raise TableError("measure %r" % what)


def read_counts(path):
    """(line, count, value) of every count; a group line gives (line, None,
    (name, filters))."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            g = _GROUP.fullmatch(line)
            if g:
                rows.append((lineno, None, (g.group(1), g.group(2).split())))
                continue
            key, sep, val = line.rpartition("=")
            if not sep or not val.strip().lstrip("-").isdigit():
                raise TableError("%s:%d: %r" % (path, lineno, line))
            rows.append((lineno, " ".join(key.split()), int(val)))
    return rows


def _unknown_groups(filters, groups):
    """Group names a count's filters ask for that no earlier group line defines."""
    out = []
    for f in filters:
        m = _FILTER.fullmatch(f)
        if m and m.group(1) == "group":
            out += [p for p in m.group(3).split(",") if not any(fnmatch.fnmatchcase(g, p) for g in groups)]
    return out


def check(path, ents):
    """Every count of the file against the entries; returns the problems."""
    attrs = attributes(ents)
    problems = []
    groups = set()
    for lineno, key, want in read_counts(path):
        where = "%s:%d" % (path, lineno)
        filters = want[1] if key is None else key.split()[1:]
        unknown = _unknown_groups(filters, groups)
        if unknown:
            problems.append("%s: no group %s" % (where, ",".join(unknown)))
            continue
        try:
            members = [a for a in attrs if all(_match(a, f) for f in filters)]
            got = None if key is None else measure(attrs, key)
        except TableError as exc:
            problems.append("%s: %s" % (where, exc))
            continue
        if key is None:
            name = want[0]
            if name in groups:
                problems.append("%s: group %s defined twice" % (where, name))
            elif not members:
                problems.append("%s: group %s holds no entry point" % (where, name))
            groups.add(name)
            for a in members:
                a["group"].add(name)
            continue
        if got != want:
            problems.append("%s: %s = %s, tables give %s" % (where, key, want, got))
    return problems


def duplicates(ents):
    """A name exported more than once, with the rows that export it."""
    rows = defaultdict(list)
    for e in ents:
        for n in e.names:
            rows[n].append(e.where)
    return [
        "name %s exported %d times (%s)" % (n, len(w), ", ".join(w)) for n, w in rows.items() if len(w) > 1
    ]
