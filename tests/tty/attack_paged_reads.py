#!/usr/bin/env python3
"""The store's paged reads attacked from outside through the real vlmtool,
on the ten sets with a history of 330,000 entries and on a collection with
a trash (attack_lib.py); every result is checked against Python's reading
of the bytes or a run left alone.

  attack_paged_reads.py CASE VLMTOOL   (exit 77 when strace cannot run here)

Cases:
  read_error_COMMAND  one read of a file fails (EIO, by strace) at spread
                      calls: COMMAND gives the answer of a run left alone
                      and leaves what it leaves, or fails saying
                      "Input/output error" and changes nothing.
  shrunk_while_read   another process cuts PRICEHIS.HIS to 4 MB while value
                      reads it, and 95BTOPP.DAT to 50 KB while export does:
                      the answer of a run left alone, or a failure that says so.
  grown_while_read    another process makes PRICEHIS.HIS 300 MiB (sparse)
                      while value and movers read it: its records stay as
                      they were, so the answer must too (or a failure that
                      says so).
  grown_while_import  the same while import-prices reads it: the guide
                      imported, or refused naming PRICEHIS.HIS with no
                      price changed.
  replaced_while_import  PRICEHIS.HIS replaced by a copy of itself (written
                      beside and renamed over, as sync tools do) while
                      import-prices reads it: the same.
  crafted_count       PRICEHIS.HIS with a record count one past its end,
                      one whose bytes wrap 32 bits, 2^31-1 and -1, or its
                      change flag set: value,
                      history, movers and import-prices refuse it naming
                      it, and no file changes.
  planted_log         VLMREDO.LOG planted as a link to a letter outside,
                      a dangling link, a link to /dev/null, a folder or a
                      FIFO, and a link where undelete writes its files
                      beside: the letter stays as it was, what was planted
                      is set aside or passed by, and undelete does its work.
"""
import os, shutil, signal, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import attack_lib as a

CASE, VLMTOOL = sys.argv[1], os.path.abspath(sys.argv[2])
WORK = tempfile.mkdtemp(prefix='attack-paged-reads-')


def at(*p):
    return os.path.join(WORK, *p)


def fail(msg):
    print('FAIL (%s): %s' % (CASE, msg))
    shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1)


def run(cmd, timeout=120):
    try:
        r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                           env=a.traced_env() if cmd[0] == 'strace' else None)
    except subprocess.TimeoutExpired:
        fail('%s did not end in %d s' % (' '.join(cmd), timeout))
    return r.returncode, r.stdout.decode('latin-1'), r.stderr.decode('latin-1')


def template(kind):
    """The template of a kind of collection, made once: "guide" or "trash"."""
    d = at('template-' + kind)
    if not os.path.isdir(d):
        if kind == 'guide':
            a.guide_collection(d, at('guide.csv'))
        else:
            a.trash_collection(d, int(time.time()))
    return d


def fresh(kind):
    coll = at('coll')
    shutil.rmtree(coll, ignore_errors=True)
    shutil.copytree(template(kind), coll)
    return coll


GUIDE_ARGS = ['import-prices', '--date', '2021-01-01']
# COMMAND: (collection, arguments before the folder, what it must leave;
# None: it only reads).
COMMANDS = {
    'value': ('guide', ['value'], None),
    'history': ('guide', ['history', '95', 'BTOPP', '2999', ' A'], None),
    'movers': ('guide', ['movers', '--since', '2020-03-01'], None),
    'export': ('guide', ['export'], None),
    'check': ('guide', ['check'], None),
    'import_prices': ('guide', GUIDE_ARGS, lambda b: a.guide_after(b, a.day_of(2021, 1, 1), True)),
    'trash_list': ('trash', ['trash'], None),
    'undelete': ('trash', ['undelete', '91', 'BTOPP', '7', ' A'],
                 lambda b: a.undeleted(b, a.trash_deletion(b['VLMTRASH.TRS'], 1))),
    'trash_empty': ('trash', ['trash', '--empty', '--older-than', '30'], lambda b: a.emptied(b, (3,))),
}


def args_of(cmd, coll):
    args = COMMANDS[cmd][1]
    return args + ([at('guide.csv')] if args is GUIDE_ARGS else []) + [coll]


def alone(cmd):
    """A run of COMMAND left alone: (its output, the collection before, after)."""
    kind, _, after_of = COMMANDS[cmd]
    coll = fresh(kind)
    before = a.effective(coll)
    code, out, err = run([VLMTOOL] + args_of(cmd, coll))
    if code != 0:
        fail('%s left alone: exit %d: %s' % (cmd, code, err.strip()[:300]))
    after = a.effective(coll) if after_of else before
    want = after_of(before) if after_of else before
    if after != want:
        fail('%s left alone left %s' % (cmd, a.differences(after, want)))
    return out, before, after


def verdict(what, code, out, err, want_out, state, before, after, words):
    """Faults of a run some attack met: exit 0 with the answer and the
    collection of a run left alone, or a failure whose message holds words
    with the collection as before (or, the change committed, as after).
    state None: the attack itself changed the files, they are not compared."""
    if code == 0:
        if out != want_out:
            return ['%s: exit 0 without a message, and its output is not the answer (%d lines, not %d; last "%s")'
                    % (what, out.count('\n'), want_out.count('\n'), out.strip().split('\n')[-1][:80])]
        if state is not None and state != after:
            return ['%s: exit 0, the collection %s' % (what, a.differences(state, after))]
        return []
    if code < 0:
        return ['%s: ended by signal %d' % (what, -code)]
    if words not in out + err:
        return ['%s: exit %d without "%s": %s' % (what, code, words, (err or out).strip()[:200])]
    if state is not None and state not in (before, after):
        return ['%s: it failed, and the collection %s' % (what, a.differences(state, before))]
    return []


def state_of(coll, changes):
    # What only reads is held to the files' bytes (a log of its own aside).
    return a.effective(coll) if changes else a.on_disk(coll)


def read_error(cmd):
    a.skip_without_strace(CASE, WORK)
    kind, _, after_of = COMMANDS[cmd]
    want_out, before, after = alone(cmd)
    coll = fresh(kind)
    count = a.syscall_counts([VLMTOOL] + args_of(cmd, coll), ['pread64'])['pread64']
    faults = []
    # Spread over the run, and closer together at its start, where the
    # first scan of a file decides what the rest of the run does.
    points = sorted({1 + round(i * (count - 1) / 7) for i in range(8)} | {round(count ** (i / 8)) for i in range(1, 8)})
    for n in points:
        coll = fresh(kind)
        code, out, err = run(['strace', '-f', '-o', '/dev/null', '-e', 'trace=pread64',
                              '-e', 'inject=pread64:error=EIO:when=%d' % n, VLMTOOL] + args_of(cmd, coll))
        faults += verdict('%s, read %d of %d failing' % (cmd, n, count), code, out, err, want_out,
                          state_of(coll, after_of), before, after, 'Input/output error')
    if faults:
        fail('\n  '.join(['%d of %d failed reads were not said:' % (len(faults), len(points))] + faults))
    print('%s: a failed read at %d points of %d said so or did not matter' % (cmd, len(points), count))


def stopped_at(cmd, n):
    """cmd (a list) started under strace and stopped (SIGSTOP) at its n-th
    pread64; (the strace process, the program's pid), the program still
    stopped (None when it ended first)."""
    # Its output goes to files: a pipe nobody reads would stop it first.
    p = subprocess.Popen(['strace', '-f', '-o', '/dev/null', '-e', 'trace=pread64',
                          '-e', 'inject=pread64:signal=STOP:when=%d' % n] + cmd,
                         stdin=subprocess.DEVNULL, stdout=open(at('out'), 'wb'), stderr=open(at('err'), 'wb'),
                         env=a.traced_env())
    # Stopped: in a stop and no read made for a while (a traced program
    # stops at each of its calls, briefly).
    last, same, t0 = None, 0, time.time()
    while p.poll() is None and time.time() - t0 < 60:
        try:
            child = int(open('/proc/%d/task/%d/children' % (p.pid, p.pid)).read().split()[0])
            st = open('/proc/%d/stat' % child).read().rsplit(')', 1)[1].split()[0]
            reads = [line for line in open('/proc/%d/io' % child) if line.startswith('syscr')][0]
        except (OSError, IndexError, ValueError):
            time.sleep(0.01)
            continue
        same = same + 1 if st in 'tT' and reads == last else 0
        last = reads
        if same >= 5:
            return p, child
        time.sleep(0.02)
    return p, None


def reads_of(cmd, name):
    """The numbers of the first and the last pread64 of cmd (a list) that
    read the file name, counted among all its pread64 calls."""
    import re
    t = at('trace')
    subprocess.run(['strace', '-f', '-qq', '-o', t, '-e', 'trace=openat,pread64'] + cmd,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=a.traced_env())
    fd, n, mine = None, 0, []
    for line in open(t):
        m = re.match(r'\d+\s+openat\(AT_FDCWD, "([^"]*)".*\) = (\d+)$', line)
        if m:
            fd = int(m.group(2)) if m.group(1).endswith('/' + name) else (None if int(m.group(2)) == fd else fd)
            continue
        m = re.match(r'\d+\s+pread64\((\d+),', line)
        if m:
            n += 1
            if int(m.group(1)) == fd:
                mine.append(n)
    if not mine:
        fail('%s reads nothing of %s' % (' '.join(cmd), name))
    return mine[0], mine[-1]


def changed_while_read(cmd, n, name, change):
    """cmd run over a fresh guide collection, name changed by another
    process (change: its path) at its n-th read: (exit, output, message)."""
    coll = fresh('guide')
    p, child = stopped_at([VLMTOOL] + args_of(cmd, coll), n)
    if child is None:
        p.kill()
        fail('%s: not stopped at its read %d' % (cmd, n))
    change(os.path.join(coll, name))
    os.kill(child, signal.SIGCONT)
    try:
        p.wait(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        fail('%s did not end after %s changed' % (cmd, name))
    return p.returncode, open(at('out'), 'rb').read().decode('latin-1'), open(at('err'), 'rb').read().decode('latin-1')


def sized(size):
    return lambda path: os.truncate(path, size)


def replaced(path):
    """The file replaced by a copy of itself, as a program that writes a
    file beside and renames it over does."""
    shutil.copyfile(path, path + '.copy')
    os.rename(path + '.copy', path)


def while_read(runs):
    """runs: (command, file, what the other process does to it, how that
    is said, whether the file keeps its records). A file that keeps them
    holds the collection to before or after; one cut short is the other
    process's doing."""
    a.skip_without_strace(CASE, WORK)
    faults = []
    for cmd, name, change, words, kept in runs:
        want_out, before, after = alone(cmd)
        first, last = reads_of([VLMTOOL] + args_of(cmd, fresh('guide')), name)
        for n in sorted({first + round(i * (last - first) / 5) for i in range(1, 6)}):
            code, out, err = changed_while_read(cmd, n, name, change)
            faults += verdict('%s, %s %s at its read %d (its reads of it: %d to %d)' % (
                cmd, name, words, n, first, last), code, out, err, want_out,
                a.effective(at('coll')) if kept else None, before, after, name)
    if faults:
        fail('\n  '.join(['files changed by another process while read:'] + faults))
    print('%s: every run gave its answer or said why not' % CASE)


def shrunk_while_read():
    while_read([('value', 'PRICEHIS.HIS', sized(4_000_000), 'cut to 4 MB', False),
                ('export', '95BTOPP.DAT', sized(50_000), 'cut to 50 KB', False)])


def grown_while_read():
    while_read([(cmd, 'PRICEHIS.HIS', sized(300 << 20), 'made 300 MiB', True) for cmd in ('value', 'movers')])


def grown_while_import():
    while_read([('import_prices', 'PRICEHIS.HIS', sized(300 << 20), 'made 300 MiB', True)])


def replaced_while_import():
    while_read([('import_prices', 'PRICEHIS.HIS', replaced, 'replaced by a copy', True)])


def identities(coll):
    """Each record file's length and the sum of its bytes (of its first 16 MiB:
    a sparse file's hole holds only what its length says)."""
    return {f: (os.path.getsize(os.path.join(coll, f)), a.h64(open(os.path.join(coll, f), 'rb').read(16 << 20)))
            for f in os.listdir(coll) if a.is_record_file(f)}


def crafted_count():
    import struct
    hist_len = os.path.getsize(os.path.join(template('guide'), 'PRICEHIS.HIS'))
    count = (hist_len - 32) // a.HISTORY_REC

    def at_count(c):
        return lambda p: open(p, 'r+b').write(struct.pack('<BBBBhi', 0, 1, a.HISTORY_KEY, 0, a.HISTORY_REC, c))

    crafts = {
        'a count one past its end': at_count(count + 1),
        'a count whose bytes wrap 32 bits': at_count((1 << 32) // a.HISTORY_REC + 1),
        'a count of 2^31-1': at_count(2 ** 31 - 1),
        'a count of -1': at_count(-1),
        'its change flag set': lambda p: open(p, 'r+b').write(b'\x01'),
    }
    faults = []
    for what, craft in crafts.items():
        coll = fresh('guide')
        hist = os.path.join(coll, 'PRICEHIS.HIS')
        craft(hist)
        sums = identities(coll)
        for cmd in ('value', 'history', 'movers', 'import_prices'):
            code, out, err = run([VLMTOOL] + args_of(cmd, coll))
            if code == 0 or code < 0 or 'PRICEHIS.HIS' not in err:
                faults.append('%s, %s: exit %d, "%s"' % (cmd, what, code, err.strip()[:200]))
        now = identities(coll)
        if now != sums:
            faults.append('%s: files changed: %s' % (what, sorted(f for f in now if now[f] != sums.get(f))))
    if faults:
        fail('\n  '.join(['crafted headers:'] + faults))
    print('crafted_count: %d headers refused by 4 commands each, no file changed' % len(crafts))


def planted_log():
    letter = at('outside', 'letter')
    os.makedirs(at('outside'))
    plants = {
        'VLMREDO.LOG a link to a letter': ('VLMREDO.LOG', lambda p: os.symlink(letter, p)),
        'VLMREDO.LOG a dangling link': ('VLMREDO.LOG', lambda p: os.symlink(at('outside', 'nothing'), p)),
        'VLMREDO.LOG a link to /dev/null': ('VLMREDO.LOG', lambda p: os.symlink('/dev/null', p)),
        'VLMREDO.LOG a folder': ('VLMREDO.LOG', os.mkdir),
        'VLMREDO.LOG a FIFO': ('VLMREDO.LOG', os.mkfifo),
        'VLMTRASH.TRS-new a link to a letter': ('VLMTRASH.TRS-new', lambda p: os.symlink(letter, p)),
        '91BTOPP.DAT-journal a link to a letter': ('91BTOPP.DAT-journal', lambda p: os.symlink(letter, p)),
    }
    _, before, after = alone('undelete')
    faults = []
    for what, (name, plant) in plants.items():
        coll = fresh('trash')
        if os.path.exists(os.path.join(coll, 'VLMREDO.LOG')):
            os.unlink(os.path.join(coll, 'VLMREDO.LOG'))
        open(letter, 'w').write('my own words\n')
        plant(os.path.join(coll, name))
        code, out, err = run([VLMTOOL] + args_of('undelete', coll), timeout=30)
        if open(letter).read() != 'my own words\n' or sorted(os.listdir(at('outside'))) != ['letter']:
            faults.append('%s: the folder outside changed: %s' % (what, sorted(os.listdir(at('outside')))))
        if code < 0 or (code != 0 and not err):
            faults.append('%s: exit %d without a word' % (what, code))
        state = a.effective(coll)
        if state != after:
            faults.append('%s: exit %d "%s", the collection %s' % (what, code, err.strip()[:120],
                                                                 a.differences(state, after)))
        if os.path.lexists(os.path.join(coll, name)) and name == 'VLMREDO.LOG' and \
                not os.path.isfile(os.path.join(coll, name)):
            faults.append('%s: still there' % what)
        if name == 'VLMREDO.LOG' and name not in err:
            faults.append('%s: set aside without a word' % what)
    if faults:
        fail('\n  '.join(['planted files:'] + faults))
    print('planted_log: %d planted files passed by or set aside, the letter outside kept' % len(plants))


CASES = {'shrunk_while_read': shrunk_while_read, 'grown_while_read': grown_while_read,
         'grown_while_import': grown_while_import, 'replaced_while_import': replaced_while_import,
         'crafted_count': crafted_count, 'planted_log': planted_log}
CASES.update({'read_error_' + c: (lambda c=c: read_error(c)) for c in COMMANDS})
if CASE not in CASES:
    fail('no case ' + CASE)
CASES[CASE]()
shutil.rmtree(WORK, ignore_errors=True)
