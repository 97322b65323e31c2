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


def guide(d):
    a.guide_collection(d, at('guide.csv'))


def trash(d):
    a.trash_collection(d, int(time.time()))


def import_guide(date):
    return lambda: ['import-prices', '--date', date, at('guide.csv')]


def back(seq):
    return lambda b: a.undeleted(b, a.trash_deletion(b['VLMTRASH.TRS'], seq))


# CASE: (fixture, arguments before the folder, what must be left, the kill
# points per system call at the most).
CASES = {
    'guide': (guide, import_guide('2021-01-01'), lambda b: a.guide_after(b, a.day_of(2021, 1, 1), True), 10),
    'guide_inside': (guide, import_guide('2020-03-15'), lambda b: a.guide_after(b, a.day_of(2020, 3, 15), False), 10),
    'undelete_set': (trash, lambda: ['undelete', '94', 'BTOPP'], back(2), 40),
    'undelete_card': (trash, lambda: ['undelete', '91', 'BTOPP', '7', ' A'], back(1), 40),
    'empty': (trash, lambda: ['trash', '--empty'], lambda b: a.emptied(b, ()), 40),
    'empty_older': (trash, lambda: ['trash', '--empty', '--older-than', '30'], lambda b: a.emptied(b, (3,)), 40),
}
SYSCALLS = ['openat', 'pread64', 'write', 'pwrite64', 'fsync', 'fdatasync', 'ftruncate', 'rename', 'unlink', 'close']


def spread(count, most):
    """Up to most call numbers from 1 to count, the first and the last among them."""
    if count <= most:
        return list(range(1, count + 1))
    return sorted({1 + round(i * (count - 1) / (most - 1)) for i in range(most)})


def main():
    a.skip_without_strace(CASE, WORK)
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
        fail('the change left %s' % a.differences(got, want))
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
            fail(where + ': neither as before (%s) nor as after (%s)' % (a.differences(pred, before),
                                                                        a.differences(pred, want)))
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
        disk = a.on_disk(coll)
        if disk != pred:
            fail(where + ': once taken the files differ from the prediction: %s' % a.differences(disk, pred))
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
