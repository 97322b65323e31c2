#!/usr/bin/env python3
"""vlmtool killed (SIGKILL, by strace) at chosen calls of the system calls a
change makes: a price guide imported with --date into ten sets whose
PRICEHIS.HIS holds 330,000 entries (far more than the store's 1 MiB read
cache of a file), dated after the history (the cards change) or inside it
(the history alone changes); undelete of a set and of a card; trash --empty,
of all and of the older deletions; a checklist with details, prices and
quantities imported into an empty folder (every file new) and into
fourteen sets (more card data files than the import keeps open) with a
history and details, adding two sets. Each change is one transaction.

Python works out from the bytes (attack_lib.py, not the store) what the
change must leave, and the real run must leave exactly that. After each
kill the collection as the next program will see it (files, journals and
log) is all as before or all as after; vlmtool check, export, value and
trash say what they say of that collection untouched by any kill; once
they have opened every file, the files alone hold what Python predicted,
with no log entry, journal or file written beside left. A change that
makes files, run again after a kill that kept the collection as before,
makes it whole. An import case with _retake kills the import once after
its commit and then the export that takes the folder.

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


# A checklist with details imported, dated after the history: its rows,
# kept by the fixture for what must be left.
ROWS = []
IMPORT_DATE, IMPORT_DAY = '2025-06-01', a.day_of(2025, 6, 1)


def checklist(maker):
    def make(d):
        ROWS[:] = maker(d, at('checklist.csv'))
    return make


def import_checklist():
    return ['import', '--date', IMPORT_DATE, at('checklist.csv')]


# CASE: (fixture, arguments before the folder, what must be left, the kill
# points per system call at the most).
CASES = {
    'guide': (guide, import_guide('2021-01-01'), lambda b: a.guide_after(b, a.day_of(2021, 1, 1), True), 10),
    'guide_inside': (guide, import_guide('2020-03-15'), lambda b: a.guide_after(b, a.day_of(2020, 3, 15), False), 10),
    'undelete_set': (trash, lambda: ['undelete', '94', 'BTOPP'], back(2), 40),
    'undelete_card': (trash, lambda: ['undelete', '91', 'BTOPP', '7', ' A'], back(1), 40),
    'empty': (trash, lambda: ['trash', '--empty'], lambda b: a.emptied(b, ()), 40),
    'empty_older': (trash, lambda: ['trash', '--empty', '--older-than', '30'], lambda b: a.emptied(b, (3,)), 40),
    'import_new': (checklist(a.new_sets_checklist), import_checklist, lambda b: a.imported(b, ROWS, IMPORT_DAY), 40),
    'import_there': (checklist(a.there_checklist), import_checklist, lambda b: a.imported(b, ROWS, IMPORT_DAY), 40),
}
# CASE_retake: the change killed after its commit is synced (before its
# new files are renamed in, among those renames, inside its checkpoint),
# and then the export that takes the folder killed at the chosen calls:
# after each second kill the collection is as after, as it was after the first.
RETAKE, RETAKE_MOST = CASE.endswith('_retake'), 5
BASE = CASE[:-len('_retake')] if RETAKE else CASE
SYSCALLS = ['openat', 'pread64', 'write', 'pwrite64', 'fsync', 'fdatasync', 'ftruncate', 'rename', 'unlink', 'close']
# An import writes its new files with a hint before their sync, and locks
# the folder's log: kills there too.
if BASE.startswith('import'):
    SYSCALLS += ['sync_file_range', 'flock']


def spread(count, most):
    """Up to most call numbers from 1 to count, the first and the last among them."""
    if count <= most:
        return list(range(1, count + 1))
    return sorted({1 + round(i * (count - 1) / (most - 1)) for i in range(most)})


def main():
    a.skip_without_strace(CASE, WORK)
    if BASE not in CASES or (RETAKE and not BASE.startswith('import')):
        fail('no such case')
    make, args, after_of, most = CASES[BASE]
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

    # Each file is taken (its log replayed, its journal settled) when it is
    # opened: export opens the card data files and the details, value the
    # history, trash the trash. What each says (exit status and standard
    # output) of the collection before and after the change, from copies
    # no kill touched.
    # check's notes (files a stop left for the next open to settle) are
    # left out: what it finds is compared.
    def views():
        out = []
        for take in ('check', 'export', 'value', 'trash'):
            code, text, _ = tool(take, coll)
            if take == 'check':
                text = ''.join(l for l in text.splitlines(True) if ': note: ' not in l)
            out.append((take, code, text))
        return out

    fresh()
    said = {'before': views()}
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
    said['after'] = views()
    for state, views_of in said.items():
        # An empty folder (before an import into it) is the one collection
        # that check faults and export cannot read.
        for take, code, out in views_of:
            if code != 0 and (state == 'after' or before):
                fail('%s of the collection %s the change: exit %d: %s' % (take, state, code, out[-300:]))
    if RETAKE:
        # The first kills: at the first rename (the commit synced, no new
        # file in place), at the middle one (some in place), and at the
        # first write the checkpoint hints, where it has one (its journals
        # made, a file being written); each leaves its folder for export,
        # the second run, to take.
        order = a.syscall_sequence([VLMTOOL] + fresh(), SYSCALLS)
        renames = order.count('rename')
        if renames < 2:
            fail('the change renames %d files in, not two or more' % renames)
        kills = [('rename', 1), ('rename', renames // 2 + 1)]
        renamed = order.index('rename')
        if 'sync_file_range' in order[renamed:]:
            kills.append(('sync_file_range', order[:renamed].count('sync_file_range') + 1))
        firsts = []
        for syscall, n in kills:
            first = at('first-%s-%d' % (syscall, n))
            if not a.killed_at([VLMTOOL] + fresh(), syscall, n):
                fail('the change ended before %s #%d' % (syscall, n))
            if a.effective(coll) != want:
                fail('the change killed at %s #%d: not as after: %s' % (
                    syscall, n, a.differences(a.effective(coll), want)))
            shutil.copytree(coll, first)
            firsts.append(('the change killed at %s #%d, then export' % (syscall, n), first))

        def taken_from(first):
            shutil.rmtree(coll, ignore_errors=True)
            shutil.copytree(first, coll)
            return ['export', coll]
        runs = [(what, lambda first=first: taken_from(first)) for what, first in firsts]
    else:
        runs = [('killed', fresh)]
    points = []
    for what, prepare in runs:
        counts = a.syscall_counts([VLMTOOL] + prepare(), SYSCALLS)
        if os.environ.get('VLM_ATTACK_COUNTS'):
            print(what, counts)
        points += [(what, prepare, c, n, counts[c])
                   for c in SYSCALLS for n in spread(counts[c], RETAKE_MOST if RETAKE else most)]
    mine = points[G - 1::N]
    kept = {'before': 0, 'after': 0}
    for what, prepare, syscall, n, count in mine:
        where = '%s at %s #%d of %d' % (what, syscall, n, count)
        killed = a.killed_at([VLMTOOL] + prepare(), syscall, n)
        if killed is None:
            fail(where + ': the run did not end')
        if not killed:
            fail(where + ': the run ended before that call (it made %d the first time)' % count)
        try:
            pred = a.effective(coll)
        except SystemExit as e:
            fail(where + ': the files and log cannot be worked out: %s' % e)
        if pred == before:
            state = 'before'
        elif pred == want:
            state = 'after'
        else:
            fail(where + ': neither as before (%s) nor as after (%s)' % (a.differences(pred, before),
                                                                        a.differences(pred, want)))
        if RETAKE and state != 'after':
            fail(where + ': as before, though the change was committed')
        kept[state] += 1
        faults = a.sound(coll, pred)
        if faults:
            fail(where + ': ' + '; '.join(faults))
        # check (clean where the collection is sound), export, value and
        # trash say what they say of the collection as it was or became.
        for (take, code, out), (_, code_was, out_was) in zip(views(), said[state]):
            if (code, out) != (code_was, out_was):
                lines, lines_was = out.splitlines(), out_was.splitlines()
                first = next((i for i in range(min(len(lines), len(lines_was))) if lines[i] != lines_was[i]),
                             min(len(lines), len(lines_was)))
                fail(where + ': %s: exit %d, %d lines, not exit %d, %d lines as %s; line %d: %r, not %r' % (
                    take, code, len(lines), code_was, len(lines_was), state, first + 1,
                    (lines + [''])[first][:200], (lines_was + [''])[first][:200]))
        disk = a.on_disk(coll)
        if disk != pred:
            fail(where + ': once taken the files differ from the prediction: %s' % a.differences(disk, pred))
        if a.read_log(coll):
            fail(where + ': the log keeps entries after export')
        left = [f for f in os.listdir(coll) if 'journal' in f or 'stale' in f or f.endswith('-new')]
        # Files a creation cut off before its commit wrote beside their
        # place go when the index is next opened: in a folder without one
        # (an import into an empty folder killed), with the import run again.
        if left and (state == 'after' or 'DIRINDEX.DAT' in pred or not all(f.endswith('-new') for f in left)):
            fail(where + ': left beside the files: %s' % left)
        # A change that makes files, run again where the kill kept the
        # collection as before, makes it whole and leaves nothing beside it.
        if state == 'before' and set(want) - set(before):
            code, out, err = tool(*(args() + [coll]))
            if code != 0:
                fail(where + ': the change run again: exit %d: %s' % (code, err.strip()[:300]))
            rerun = a.on_disk(coll)
            if rerun != want:
                fail(where + ': the change run again left %s' % a.differences(rerun, want))
            left = [f for f in os.listdir(coll) if 'journal' in f or 'stale' in f or f.endswith('-new')]
            if left or a.read_log(coll):
                fail(where + ': the change run again left %s beside the files' % (left or 'log entries'))
    if not mine:
        fail('no kill point in group %d/%d' % (G, N))
    print('%s %d/%d: %d kills of %s held, %d as before, %d as after' % (
        CASE, G, N, len(mine), ', '.join(sorted({p[2] for p in mine})), kept['before'], kept['after']))


main()
shutil.rmtree(WORK, ignore_errors=True)
