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

import bisect
import fnmatch
import re
from collections import defaultdict

from grammar import SSE_CLASSES, TableError, open_input

_FILTER = re.compile(r"([a-z_]+)(!=|>=|<=|=|>|<)(.+)")
_SETS = ("name", "has", "group")
_GROUP = re.compile(r"group\s+([A-Za-z0-9_.+-]+)\s*:(.*)")


def _plan_attributes(p):
    """Attributes of a lowering plan (shared by the entries of one signature)."""
    if p is None:
        return dict(fwd="-", charword=0, stack=0, vstack=0)
    return dict(
        fwd=p.fwd,
        charword=next((l[1] + 1 for x in p.args if x.cls == "s8" for l in x.locs if l[0] == "stack"), 0),
        stack=p.stack_words,
        vstack=sum(1 for x in p.args if not x.appended for l in x.locs if l[0] == "stack"),
    )


def _sig_attributes(args):
    visible = [c for c in args if not c.startswith("=")]
    return dict(
        has=frozenset(args),
        args=len(visible),
        words=sum(1 for c in visible if c not in SSE_CLASSES) + visible.count("desc"),
        sse=sum(1 for c in visible if c in SSE_CLASSES),
        appended=len(args) - len(visible),
        ones=args.count("=1"),
        zeros=args.count("=0"),
        lens=args.count("len"),
        dwords=sum(1 for c in visible if c in ("i32", "u32", "s32")),
    )


def attributes(ents):
    per_routine = defaultdict(list)
    for e in ents:
        per_routine[(e.family, e.routine)].append(e)
    by_sig, by_plan, by_routine = {}, {}, {}
    out = []
    for e in ents:
        p = e.plan
        args = tuple(e.sig.args)
        if args not in by_sig:
            by_sig[args] = _sig_attributes(args)
        if id(p) not in by_plan:
            by_plan[id(p)] = (p, _plan_attributes(p))
        rkey = (e.family, e.routine)
        if rkey not in by_routine:
            mates = per_routine[rkey]
            nargs = [sum(1 for c in m.sig.args if not c.startswith("=")) for m in mates]
            by_routine[rkey] = dict(
                nforms=len(mates),
                twin="yes" if any(m.width == "ilp64" for m in mates) else "no",
                forms=" ".join(sorted(m.form for m in mates)),
                spread=max(nargs) - min(nargs),
            )
        a = dict(
            family=e.family,
            routine=e.routine,
            prec=e.prec or "-",
            form=e.form or "-",
            width=e.width or "-",
            resolver=e.resolver,
            policy=e.policy,
            kind=e.kind,
            result=e.sig.result,
            lookup=e.lookup,
            name=set(e.names),
            names=len(e.names),
            open=int(e.sig.open),
            shared=int(e.slot is not None),
            looks=e.names.index(e.lookup) + 1 if e.lookup in e.names else 0,
            store=e.store or "-",
            group=set(),
        )
        a.update(by_sig[args])
        a.update(by_plan[id(p)][1])
        a.update(by_routine[rkey])
        a["entry"] = e
        out.append(a)
    return out


# Every attribute a filter or measure may name.
ATTRIBUTES = frozenset(
    "family routine prec form width resolver policy fwd kind result lookup name has names args words sse"
    " appended ones zeros lens open shared nforms twin forms looks dwords store group spread charword"
    " stack vstack".split()
)


def _range_key(text):
    return text.replace("_", " ")


def _hit(value, pat):
    first, dots, last = pat.partition("..")
    if dots:
        return _range_key(first) <= _range_key(value) <= _range_key(last)
    return fnmatch.fnmatchcase(value, pat)


def _bits(mask):
    """Indices of the set bits of mask, lowest first."""
    return [m.start() for m in re.finditer("1", bin(mask)[:1:-1])]


class Index:
    """The entries of a family as bit masks: each attribute indexed once by
    its distinct values, each filter's mask computed once."""

    def __init__(self, attrs):
        self.attrs = attrs
        self.all = (1 << len(attrs)) - 1
        self.groups = {}  # group name -> mask of its members
        self._generation = 0  # group lines read so far
        self._by = {}
        self._masks = {}

    def _index(self, key):
        """(raw value -> mask, text value -> mask, text values sorted, (range
        key, text value) sorted) of an attribute other than group."""
        if key not in self._by:
            raw = defaultdict(int)
            for i, a in enumerate(self.attrs):
                bit = 1 << i
                if key in _SETS:
                    for v in a[key]:
                        raw[v] |= bit
                else:
                    raw[a[key]] |= bit
            text = defaultdict(int)
            for v, m in raw.items():
                text[str(v)] |= m
            srt = sorted(text)
            ranged = sorted((_range_key(v), v) for v in srt)
            self._by[key] = (raw, text, srt, ranged)
        return self._by[key]

    def _hits(self, key, pat):
        """Text values of an attribute that pattern pat matches."""
        _, text, srt, ranged = self._index(key)
        first, dots, last = pat.partition("..")
        if dots:
            keys = [k for k, _ in ranged]
            lo = bisect.bisect_left(keys, _range_key(first))
            hi = bisect.bisect_right(keys, _range_key(last))
            return [v for _, v in ranged[lo:hi]]
        wild = [i for i, ch in enumerate(pat) if ch in "*?["]
        if not wild:
            return [pat] if pat in text else []
        prefix = pat[: wild[0]]
        lo = bisect.bisect_left(srt, prefix)
        hi = bisect.bisect_left(srt, prefix + "\U0010ffff")
        rx = re.compile(fnmatch.translate(pat))
        return [v for v in srt[lo:hi] if rx.match(v)]

    def mask(self, f):
        """The entries filter f keeps."""
        # a group filter's mask holds until the next group line
        cached = self._masks.get(f)
        if cached is not None and cached[0] in (None, self._generation):
            return cached[1]
        m = _FILTER.fullmatch(f)
        if not m:
            raise TableError("filter %r" % f)
        key, op, want = m.groups()
        if key not in ATTRIBUTES:
            raise TableError("unknown attribute %r" % key)
        if op in ("=", "!="):
            hit = 0
            pats = want.split(",")
            if key == "group":
                for g, gm in self.groups.items():
                    if any(_hit(g, p) for p in pats):
                        hit |= gm
            else:
                text = self._index(key)[1]
                for p in pats:
                    for v in self._hits(key, p):
                        hit |= text[v]
            got = hit if op == "=" else self.all & ~hit
        else:
            if key in _SETS:
                raise TableError("filter %r" % f)
            try:
                n = int(want)
            except ValueError:
                raise TableError("filter %r: %s is no number" % (f, want)) from None
            test = {">=": n.__le__, "<=": n.__ge__, ">": n.__lt__, "<": n.__gt__}[op]
            got = 0
            for v, vm in self._index(key)[0].items():
                if not isinstance(v, int):
                    raise TableError("filter %r: %s is not a number" % (f, key))
                if test(v):
                    got |= vm
        self._masks[f] = (self._generation if key == "group" else None, got)
        return got

    def select(self, filters):
        sel = self.all
        for f in filters:
            sel &= self.mask(f)
        return sel

    def add_group(self, name, mask):
        self.groups[name] = self.groups.get(name, 0) | mask
        self._generation += 1
        for i in _bits(mask):
            self.attrs[i]["group"].add(name)

    def measure(self, key):
        words = key.split()
        if not words:
            raise TableError("no measure")
        what, filters = words[0], words[1:]
        sel = self.select(filters)
        if what == "entries":
            return sel.bit_count()
        if what not in ("names", "routines", "slots", "lookups"):
            agg, _, attr = what.partition(".")
            if agg not in ("values", "max", "min", "sum") or not attr:
                raise TableError("measure %r" % what)
            if attr not in ATTRIBUTES:
                raise TableError("unknown attribute %r" % attr)
        sel = [self.attrs[i] for i in _bits(sel)]
        if what == "names":
            return sum(a["names"] for a in sel)
        if what == "routines":
            return len({(a["family"], a["routine"]) for a in sel})
        if what == "slots":
            return len({a["entry"].slot or a["entry"].primary for a in sel})
        if what == "lookups":
            return len({a["lookup"] for a in sel})
        if agg == "values":
            return len({str(a[attr]) for a in sel})
        vals = [a[attr] for a in sel]
        if not vals:
            return None
        try:
            return {"max": max, "min": min, "sum": sum}[agg](vals)
        except TypeError:
            raise TableError("measure %r: %s is not a number" % (what, attr)) from None


def read_counts(path):
    """(line, count, value) of every count; a group line gives (line, None,
    (name, filters))."""
    rows = []
    with open_input(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            g = _GROUP.fullmatch(line)
            if g:
                rows.append((lineno, None, (g.group(1), g.group(2).split())))
                continue
            key, sep, val = line.rpartition("=")
            if not sep or not key.strip() or not val.strip().lstrip("-").isdigit():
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


def evaluate(path, ents):
    """(line, count, stated value, value the tables give, problem or None) of
    every line of a counts file; a group line gives count None and the size
    of the group."""
    index = Index(attributes(ents))
    out = []
    for lineno, key, want in read_counts(path):
        where = "%s:%d" % (path, lineno)
        filters = want[1] if key is None else key.split()[1:]
        unknown = _unknown_groups(filters, index.groups)
        if unknown:
            out.append((lineno, key, want, None, "%s: no group %s" % (where, ",".join(unknown))))
            continue
        try:
            got = index.select(filters) if key is None else index.measure(key)
        except TableError as exc:
            out.append((lineno, key, want, None, "%s: %s" % (where, exc)))
            continue
        if key is None:
            name = want[0]
            problem = None
            if name in index.groups:
                problem = "%s: group %s defined twice" % (where, name)
            elif not got:
                problem = "%s: group %s holds no entry point" % (where, name)
            index.add_group(name, got)
            out.append((lineno, None, want, got.bit_count(), problem))
            continue
        problem = None if got == want else "%s: %s = %s, tables give %s" % (where, key, want, got)
        out.append((lineno, key, want, got, problem))
    return out


def check(path, ents):
    """Every count of the file against the entries; returns the problems."""
    return [p for *_, p in evaluate(path, ents) if p]


def duplicates(ents):
    """A name exported more than once, with the rows that export it."""
    rows = defaultdict(list)
    for e in ents:
        for n in e.names:
            rows[n].append(e.where)
    return [
        "%s: name %s exported %d times (%s)" % (w[-1], n, len(w), ", ".join(w))
        for n, w in rows.items()
        if len(w) > 1
    ]
