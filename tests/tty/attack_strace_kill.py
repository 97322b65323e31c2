#!/usr/bin/env python3
"""vlmtool killed (SIGKILL, by strace) at chosen calls of the system calls a
change makes: a price guide imported with --date into ten sets whose
PRICEHIS.HIS holds 330,000 entries (far more than the store's 1 MiB read
cache of a file), dated after the history (the cards change) or inside it
(the history alone changes); undelete of a set and of a card; trash --empty,
of all and of the older deletions. Each change is one transaction.

Python works out from the bytes (attack_lib.py, not the store) what the
change must leave, and the real run must leave exactly that. After each
kill the collection as the next program will see it (files, journals and
log) is all as before or all as after; vlmtool check is clean; once export,
value and trash have opened every file, the files alone hold what Python
predicted, with no log entry, journal or file written beside left.

  attack_strace_kill.py CASE VLMTOOL [G/N]: the G-th of N groups of the
  case's kill points (exit 77 when strace cannot run here).
"""
import os, shutil, struct, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import attack_lib as a

CASE, VLMTOOL = sys.argv[1], os.path.abspath(sys.argv[2])
G, N = (int(x) for x in (sys.argv[3] if len(sys.argv) > 3 else '1/1').split('/'))
WORK = tempfile.mkdtemp(prefix='attack-strace-kill-')
os.makedirs(os.path.join(WORK, 'tmp'))
os.environ['TMPDIR'] = os.path.join(WORK, 'tmp')


def at(*p):
    return os.path.join(WORK, *p)


def fail(msg):
    print('FAIL (%s %d/%d): %s' % (CASE, G, N, msg))
    shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1)


def tool(*args, timeout=120):
    try:
        r = subprocess.run([VLMTOOL] + list(args), stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail('vlmtool %s did not end in %d s' % (' '.join(args), timeout))
    return r.returncode, r.stdout.decode('latin-1'), r.stderr.decode('latin-1')


def on_disk(d):
    """Every record file of d by its bytes alone, no log or journal looked at."""
    return {f: a.records(open(os.path.join(d, f), 'rb').read())[1] for f in os.listdir(d)
            if a.is_record_file(f) and os.path.isfile(os.path.join(d, f))}


def differences(got, want):
    """Words on how two states of a collection differ, for a message."""
    out = []
    for f in sorted(set(got) | set(want)):
        if f not in got:
            out.append('%s missing' % f)
        elif f not in want:
            out.append('%s there' % f)
        elif got[f] != want[f]:
            g, w = got[f], want[f]
            first = next((i for i in range(min(len(g), len(w))) if g[i] != w[i]), min(len(g), len(w)))
            out.append('%s: %d records, not %d, the first difference at record %d' % (f, len(g), len(w), first))
    return '; '.join(out) or 'none'


# --- the changes and what each must leave ---------------------------------

GUIDE_SETS = list(range(91, 101))
GUIDE_CARDS = 3000


def guide_price(n):
    return 500.0 + n % 7


def guide_fixture(d):
    """Ten sets of 3,000 cards, each card with a "before" entry and ten price
    guides 30 days apart from 2020-01-01: 330,000 entries, 8.9 MB. The guide
    gives every card a new Mint price."""
    a.priced_sets(d, GUIDE_SETS, GUIDE_CARDS, 10)
    with open(at('guide.csv'), 'w') as f:
        f.write('year,abbreviation,number,type,price_mint\n')
        for y in GUIDE_SETS:
            for n in range(1, GUIDE_CARDS + 1):
                f.write('%d,BTOPP,%d," A",%.2f\n' % (1900 + y, n, guide_price(n)))


def guide_after(before, day, dated_after):
    """The collection after the guide of day: dated after the history, every
    card has its new Mint price and a kind 1 entry of day holding its prices;
    dated inside it, the cards keep theirs (later entries stay in force) and
    the entries of day hold the guide's Mint beside the other prices then in force."""
    st = dict(before)
    new = []
    for y in GUIDE_SETS:
        name = '%02dBTOPP.DAT' % y
        recs = list(st[name])
        for i, r in enumerate(recs):
            n = struct.unpack_from('>H', r, 0)[0]
            if i == 0 or r[2:4] != b' A':
                continue
            priced = r[:31] + struct.pack('<f', guide_price(n)) + r[35:]
            if dated_after:
                recs[i] = priced
            new.append(a.history_rec(day, y, b'BTOPP', n, b' A', 1, struct.unpack_from('<fff', priced, 31)))
        st[name] = recs
    st['PRICEHIS.HIS'] = sorted(st['PRICEHIS.HIS'] + new, key=lambda r: r[:a.HISTORY_KEY])
    return st


TRASH_NOW = int(time.time()) - 3600
TRASH_OLD = TRASH_NOW - 400 * 86400


def trash_fixture(d):
    """Sets 91 to 93 of 2,000 cards (cards 1 and 2 of 91 with details, card 7
    of 91 deleted); the trash holds card 7 of 91 deleted alone with its
    details and set 94 (2,000 cards, 50 with details), both 400 days ago,
    and set 95 (500 cards) an hour ago."""
    a.make_sets(d, [91, 92, 93], 2000)
    path = os.path.join(d, '91BTOPP.DAT')
    recs = a.records(open(path, 'rb').read())[1]
    a.record_file(path, 4, 49, [r for r in recs if r[:4] != struct.pack('>H', 7) + b' A'])
    a.record_file(os.path.join(d, 'CARDDETL.DTL'), 10, a.DETAILS_REC,
                  [a.details_rec(91, b'BTOPP', n, b' A', str(n), 'Kept Player %d' % n) for n in (1, 2)])
    trash = ([a.deleted_card(1, TRASH_OLD, 91, 7)] + a.deleted_set(2, TRASH_OLD, 94, 2000, range(1, 2000, 40))
             + a.deleted_set(3, TRASH_NOW, 95, 500))
    a.record_file(os.path.join(d, 'VLMTRASH.TRS'), 14, a.TRASH_REC, trash)


def deletion(trash, seq):
    return [r for r in trash if struct.unpack_from('>I', r, 0)[0] == seq]


def back(st, recs):
    """st with what the trash records recs held back in the collection."""
    st = dict(st)
    set_rec = recs[0][24:56]
    details = [r[105:] for r in recs if r[15] & 2 and r[14] != a.TRASH_SET]
    if recs[0][14] == a.TRASH_SET:
        st['DIRINDEX.DAT'] = sorted(st['DIRINDEX.DAT'] + [set_rec], key=lambda r: r[:6])
        st['%02dBTOPP.DAT' % set_rec[0]] = [recs[0][56:105]] + [r[56:105] for r in recs[1:]]
    else:
        name = '%02dBTOPP.DAT' % set_rec[0]
        st[name] = sorted(st[name] + [recs[0][56:105]], key=lambda r: r[:4])
    st['CARDDETL.DTL'] = sorted(st['CARDDETL.DTL'] + details, key=lambda r: r[:10])
    st['VLMTRASH.TRS'] = [r for r in st['VLMTRASH.TRS'] if r not in recs]
    return st


def emptied(st, keep):
    st = dict(st)
    kept = [r for r in st['VLMTRASH.TRS'] if struct.unpack_from('>I', r, 0)[0] in keep]
    if kept:
        st['VLMTRASH.TRS'] = kept
    else:
        del st['VLMTRASH.TRS']
    return st


GUIDE_DAY = a.day_of(2021, 1, 1)
INSIDE_DAY = a.day_of(2020, 3, 15)
# CASE: (fixture, arguments before the folder, what must be left, the kill
# points per system call at the most).
CASES = {
    'guide': (guide_fixture, lambda: ['import-prices', '--date', '2021-01-01', at('guide.csv')],
              lambda b: guide_after(b, GUIDE_DAY, True), 10),
    'guide_inside': (guide_fixture, lambda: ['import-prices', '--date', '2020-03-15', at('guide.csv')],
                     lambda b: guide_after(b, INSIDE_DAY, False), 10),
    'undelete_set': (trash_fixture, lambda: ['undelete', '94', 'BTOPP'],
                     lambda b: back(b, deletion(b['VLMTRASH.TRS'], 2)), 40),
    'undelete_card': (trash_fixture, lambda: ['undelete', '91', 'BTOPP', '7', ' A'],
                      lambda b: back(b, deletion(b['VLMTRASH.TRS'], 1)), 40),
    'empty': (trash_fixture, lambda: ['trash', '--empty'], lambda b: emptied(b, ()), 40),
    'empty_older': (trash_fixture, lambda: ['trash', '--empty', '--older-than', '30'], lambda b: emptied(b, (3,)), 40),
}
SYSCALLS = ['openat', 'pread64', 'write', 'pwrite64', 'fsync', 'fdatasync', 'ftruncate', 'rename', 'unlink', 'close']


def spread(count, most):
    """Up to most call numbers from 1 to count, the first and the last among them."""
    if count <= most:
        return list(range(1, count + 1))
    return sorted({1 + round(i * (count - 1) / (most - 1)) for i in range(most)})


def main():
    why = a.strace_missing()
    if why:
        print('SKIP (%s): %s' % (CASE, why))
        shutil.rmtree(WORK, ignore_errors=True)
        sys.exit(77)
    make, args, after_of, most = CASES[CASE]
    tpl, coll = at('template'), at('coll')
    make(tpl)
    before = a.effective(tpl)
    want = after_of(before)
    if want == before:
        fail('the change changes nothing: the test would not tell')

    def fresh():
        shutil.rmtree(coll, ignore_errors=True)
        shutil.copytree(tpl, coll)
        return args() + [coll]

    # The change run to its end leaves what Python worked out, its card data
    # file made anew (undelete of a set) counted to its last byte.
    code, out, err = tool(*fresh())
    if code != 0:
        fail('the change itself: exit %d: %s' % (code, err.strip()[:300]))
    got = a.effective(coll)
    if got != want:
        fail('the change left %s' % differences(got, want))
    for f in set(want) - set(before):
        b = open(os.path.join(coll, f), 'rb').read()
        count, counter = struct.unpack_from('<ii', b, 6)
        if counter != count or len(b) != 32 + count * len(want[f][0]):
            fail('%s made anew: %d records, insert counter %d, %d bytes' % (f, count, counter, len(b)))
    counts = a.syscall_counts([VLMTOOL] + fresh(), SYSCALLS)
    points = [(c, n) for c in SYSCALLS for n in spread(counts[c], most)]
    mine = points[G - 1::N]
    kept = {'before': 0, 'after': 0}
    for syscall, n in mine:
        where = 'killed at %s #%d of %d' % (syscall, n, counts[syscall])
        killed = a.killed_at([VLMTOOL] + fresh(), syscall, n)
        if killed is None:
            fail(where + ': the run did not end')
        if not killed:
            fail(where + ': the run ended before that call (it made %d the first time)' % counts[syscall])
        try:
            pred = a.effective(coll)
        except SystemExit as e:
            fail(where + ': the files and log cannot be worked out: %s' % e)
        if pred == before:
            kept['before'] += 1
        elif pred == want:
            kept['after'] += 1
        else:
            fail(where + ': neither as before (%s) nor as after (%s)' % (differences(pred, before),
                                                                        differences(pred, want)))
        faults = a.sound(coll, pred)
        if faults:
            fail(where + ': ' + '; '.join(faults))
        code, out, err = tool('check', coll)
        if code != 0:
            fail(where + ': check: exit %d: %s' % (code, (out + err).strip()[-400:]))
        # Each file is taken (its log replayed, its journal settled) when it
        # is opened: export opens the card data files, value the history,
        # trash the trash.
        for take in ('export', 'value', 'trash'):
            code, out, err = tool(take, coll)
            if code != 0:
                fail(where + ': %s: exit %d: %s' % (take, code, err.strip()[:300]))
        disk = on_disk(coll)
        if disk != pred:
            fail(where + ': once taken the files differ from the prediction: %s' % differences(disk, pred))
        if a.read_log(coll):
            fail(where + ': the log keeps entries after export')
        left = [f for f in os.listdir(coll) if 'journal' in f or 'stale' in f or f.endswith('-new')]
        if left:
            fail(where + ': left beside the files: %s' % left)
    if not mine:
        fail('no kill point in group %d/%d' % (G, N))
    print('%s %d/%d: %d kills of %s held, %d as before, %d as after' % (
        CASE, G, N, len(mine), ', '.join(sorted({c for c, _ in mine})), kept['before'], kept['after']))


main()
shutil.rmtree(WORK, ignore_errors=True)
