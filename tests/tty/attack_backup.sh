#!/bin/sh
# vlmtool backup, restore, needed and the completion script attacked from
# outside through the real binaries: SIGKILL at every system call of a
# backup and a restore (strace), hostile archives and every truncation of
# one, hostile targets, a full disk, leftovers of a stopped program, a
# running Velmora (tmux), hostile collections for needed and hostile names
# for the completion script. Collections are made and read back by their
# bytes (attack_lib.py), not through the store.
# Usage: attack_backup.sh CASE VLMTOOL [VLM]; exit 77 where the case needs
# what this machine lacks (strace, tmux, bash, a mount or a second user).
set -u
command -v python3 > /dev/null 2>&1 || { echo "SKIP: python3 is missing"; exit 77; }
HERE=$(cd "$(dirname "$0")" && pwd)
exec python3 - "$HERE" "$@" << 'PY'
import csv, io, os, shutil, signal, stat, struct, subprocess, sys, tarfile, tempfile, time
from decimal import Decimal

HERE, CASE, VLMTOOL = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
VLM = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
sys.path.insert(0, HERE)
import attack_lib as a

WORK = tempfile.mkdtemp(prefix='attack-backup-')
MOUNTS = []
# check's scratch folders (which a kill leaves) go where cleanup finds them.
os.makedirs(os.path.join(WORK, 'tmp'))
os.environ['TMPDIR'] = os.path.join(WORK, 'tmp')


def cleanup():
    for m in MOUNTS:
        subprocess.run(['umount', m], stderr=subprocess.DEVNULL)
    for root, dirs, _ in os.walk(WORK):
        for d in dirs:
            try:
                os.chmod(os.path.join(root, d), 0o755)
            except OSError:
                pass
    shutil.rmtree(WORK, ignore_errors=True)


def fail(msg):
    print('FAIL (%s): %s' % (CASE, msg))
    cleanup()
    sys.exit(1)


def skip(msg):
    print('SKIP (%s): %s' % (CASE, msg))
    cleanup()
    sys.exit(77)


def at(*p):
    return os.path.join(WORK, *p)


def tool(*args, timeout=60, env=None, cwd=None, prefix=()):
    """vlmtool ARGS: (exit code, stdout, stderr), bounded in time."""
    try:
        r = subprocess.run(list(prefix) + [VLMTOOL] + list(args), stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout, env=env, cwd=cwd)
    except subprocess.TimeoutExpired:
        fail('vlmtool %s did not end in %d s' % (' '.join(args), timeout))
    return r.returncode, r.stdout.decode('latin-1'), r.stderr.decode('latin-1')


def files_of(d):
    return {n: open(os.path.join(d, n), 'rb').read() for n in sorted(os.listdir(d))
            if os.path.isfile(os.path.join(d, n))}


def members(path):
    """{name: bytes} of a tar archive as Python's tarfile reads it."""
    with tarfile.open(path) as t:
        return {m.name: t.extractfile(m).read() for m in t.getmembers()}


def record_names(d):
    return sorted(n for n in os.listdir(d) if a.is_record_file(n) and os.path.isfile(os.path.join(d, n)))


def need_strace():
    why = a.strace_missing()
    if why:
        skip(why)


def killed_at(syscall, n, args):
    """vlmtool ARGS killed by SIGKILL at the n-th call of syscall; True when
    the kill came (False: the run ended before that call)."""
    killed = a.killed_at([VLMTOOL] + list(args), syscall, n)
    if killed is None:
        fail('%s killed at %s #%d did not end' % (' '.join(args), syscall, n))
    return killed


def pending_insert(d, card_file='91BTOPP.DAT', number=60001):
    """A log holding one committed insert the card file does not have yet."""
    base = open(os.path.join(d, card_file), 'rb').read()
    _, recs = a.records(base)
    ctr = struct.unpack_from('<i', base, 10)[0]
    p = a.changes_payload([(card_file, base, 49, len(recs) + 1, ctr + 1,
                            [(1, len(recs), a.card(number, b' A', 'player %d' % number, 7))])])
    salt = b'\x5a' * 8
    open(os.path.join(d, 'VLMREDO.LOG'), 'wb').write(a.log_header(salt) + a.entry(salt, 1, 1, p))


def state_of_files(files):
    return {n: a.records(b)[1] for n, b in files.items() if a.is_record_file(n)}


def no_raw_controls(text, what):
    if any(c in text for c in '\x1b\x07\x9b'):
        fail('%s: a control byte reached the terminal: %r' % (what, text[:300]))


# --- the cases -------------------------------------------------------------

def kill_backup():
    """SIGKILL at every call of the system calls a backup writes with: FILE
    is the old archive or the whole new one, the collection is as the next
    program will see it, and a second backup runs and is right."""
    need_strace()
    pristine, coll = at('pristine'), at('coll')
    a.make_sets(pristine, [91, 92, 93], 20000)  # about 3 MB: several writes
    pending_insert(pristine)  # each run replays it first
    want = a.effective(pristine)
    old = b'an older backup, kept whole\n' * 100
    archive = at('out', 'b.tar')
    os.makedirs(at('out'))
    kills = {}
    for syscall in ('openat', 'read', 'pread64', 'write', 'pwrite64', 'fsync', 'fdatasync', 'fchmod', 'close',
                    'rename', 'unlink', 'flock', 'ftruncate'):
        for n in range(1, 400):
            shutil.rmtree(coll, ignore_errors=True)
            shutil.copytree(pristine, coll)
            open(archive, 'wb').write(old)
            if not killed_at(syscall, n, ['backup', coll, archive]):
                break
            kills[syscall] = n
            b = open(archive, 'rb').read()
            if b != old:
                got = members(archive)
                if sorted(got) != sorted(want) or state_of_files(got) != want:
                    fail('killed at %s #%d: FILE is neither the old archive nor the whole new one' % (syscall, n))
            if a.effective(coll) != want:
                fail('killed at %s #%d: the collection is not what it was' % (syscall, n))
            for f in os.listdir(at('out')):
                if f != 'b.tar' and not f.startswith('.b.tar.vlmtmp-'):
                    fail('killed at %s #%d: %s left beside FILE' % (syscall, n, f))
        else:
            fail('%s: the backup did not end in 400 calls' % syscall)
        code, out, err = tool('backup', coll, archive)
        if code != 0 or state_of_files(members(archive)) != want:
            fail('after kills at %s: the next backup: exit %d %s' % (syscall, code, err))
        for f in os.listdir(at('out')):
            if f.startswith('.b.tar.vlmtmp-'):
                os.unlink(at('out', f))
    code, out, err = tool('check', coll)
    if code != 0:
        fail('check after the kills: %s %s' % (out, err))
    if not all(kills.get(c) for c in ('write', 'pwrite64', 'fsync', 'fdatasync', 'rename')):
        fail('no kill fell at some of the writing calls: %s' % kills)
    print('kills at each call of %s' % kills)


def kill_restore():
    """SIGKILL at every call of the system calls a restore makes, into a new
    folder and into an empty one: DIR is as it was (absent or empty) or
    whole, never part of the collection or a work folder, and the next
    restore into it runs."""
    need_strace()
    coll = at('coll')
    a.make_sets(coll, [91, 92, 93], 3000)
    archive = at('b.tar')
    code, _, err = tool('backup', coll, archive)
    if code != 0:
        fail('backup: ' + err)
    want = files_of(coll)
    want.pop('VLMREDO.LOG', None)
    os.makedirs(at('p'))
    kills = {}
    for kind in ('new', 'empty'):
        for syscall in ('openat', 'write', 'pwrite64', 'fsync', 'fdatasync', 'mkdir', 'rename', 'chmod', 'unlink',
                        'rmdir'):
            for n in range(1, 400):
                target = at('p', 'dir')
                shutil.rmtree(at('p'))
                os.makedirs(at('p'))
                if kind == 'empty':
                    os.mkdir(target, 0o750)
                if not killed_at(syscall, n, ['restore', archive, target]):
                    break
                kills[kind, syscall] = n
                where = '%s DIR, killed at %s #%d' % (kind, syscall, n)
                there = os.path.isdir(target)
                if kind == 'empty' and not there:
                    fail(where + ': the empty folder is gone')
                left = sorted(os.listdir(target)) if there else []
                if left and left != sorted(want):
                    fail(where + ': DIR holds %s' % left)
                if left and files_of(target) != want:
                    fail(where + ': DIR holds files other than the archive\'s')
                if not left:
                    code, _, err = tool('restore', archive, target)
                    if code != 0 or files_of(target) != want:
                        fail(where + ': the next restore: exit %d %s' % (code, err))
                if kind == 'empty' and stat.S_IMODE(os.stat(target).st_mode) != 0o750:
                    fail(where + ': DIR lost its permissions: %o' % stat.S_IMODE(os.stat(target).st_mode))
            else:
                fail('%s: the restore did not end in 400 calls' % syscall)
    if not all(kills.get((k, c)) for k in ('new', 'empty') for c in ('write', 'fsync', 'rename')):
        fail('no kill fell at some of the writing calls: %s' % kills)
    print('kills at each call of %s' % kills)


def tar_entry(name, data=b'', typeflag=b'0', size=None, magic=b'ustar\x0000', linkname=b'', prefix=b''):
    """One ustar header (its checksum right) and its data padded to blocks."""
    nb = name if isinstance(name, bytes) else name.encode('latin-1')
    h = bytearray(512)
    h[0:len(nb[:100])] = nb[:100]
    h[100:108] = b'0000644\0'
    h[108:116] = b'0000000\0'
    h[116:124] = b'0000000\0'
    h[124:136] = size if size is not None else (b'%011o\0' % len(data))
    h[136:148] = b'14000000000\0'
    h[156:157] = typeflag
    h[157:157 + len(linkname)] = linkname
    h[257:265] = magic
    h[345:345 + len(prefix)] = prefix
    h[148:156] = b' ' * 8
    h[148:156] = b'%06o\0 ' % sum(h)
    return bytes(h) + data + b'\0' * (-len(data) % 512)


END = b'\0' * 1024


def hostile_archives():
    """Archives crafted to harm: refused whole, nothing written anywhere,
    the reason said without raw control bytes."""
    coll = at('coll')
    a.make_sets(coll, [91, 92], 30)
    good = files_of(coll)
    good.pop('VLMREDO.LOG', None)
    body = b''.join(tar_entry(n, d) for n, d in sorted(good.items()))
    recs = a.records(good['91BTOPP.DAT'])[1]
    head = good['91BTOPP.DAT'][:32]
    swapped = head + b''.join(recs[:3] + [recs[4], recs[3]] + recs[5:])
    marked = b'\x01' + good['91BTOPP.DAT'][1:]
    counted = good['91BTOPP.DAT'][:6] + struct.pack('<i', 10 ** 6) + good['91BTOPP.DAT'][10:]
    sentinel = at('outside', 'EVIL.DAT')
    os.makedirs(at('outside'))
    gnu_100g = bytearray(tar_entry('91SPARS.DAT', b'', b'0', size=b'\x80' + (100 << 30).to_bytes(11, 'big'),
                                   magic=b'ustar  \0'))
    with_crafted = lambda name, data: b''.join(tar_entry(n, data if n == name else d) for n, d in sorted(good.items()))
    cases = [
        ('absolute path', body + tar_entry(sentinel, b'x')),
        ('dot dot', body + tar_entry('../outside/EVIL.DAT', b'x')),
        ('dot dot in the prefix', body + tar_entry('EVIL.DAT', b'x', prefix=b'../outside')),
        ('a folder', tar_entry('sub/', b'', b'5') + body),
        ('a path into a folder', body + tar_entry('sub/91EVIL.DAT', b'x')),
        ('a symbolic link', body + tar_entry('91LINKS.DAT', b'', b'2', linkname=sentinel.encode())),
        ('a hard link', body + tar_entry('91LINKH.DAT', b'', b'1', linkname=b'FABRV.DAT')),
        ('a hard link over a file', body + tar_entry('FABRV.DAT', b'', b'1', linkname=b'/etc/passwd')),
        ('a character device', body + tar_entry('91CHARD.DAT', b'', b'3')),
        ('a block device', body + tar_entry('91BLOCK.DAT', b'', b'4')),
        ('a FIFO', body + tar_entry('91FIFOS.DAT', b'', b'6')),
        ('a name twice', body + tar_entry('FABRV.DAT', good['FABRV.DAT'])),
        ('a stray name', body + tar_entry('notes.txt', b'x')),
        ('the redo log', body + tar_entry('VLMREDO.LOG', b'x' * 4096)),
        ('a journal', body + tar_entry('91BTOPP.DAT-journal', b'x' * 64)),
        ('a leftover NAME-new', body + tar_entry('91BTOPP.DAT-new', good['91BTOPP.DAT'])),
        ('a pax header naming a path', tar_entry('PaxHeader', b'30 path=../outside/EVIL.DAT\n', b'x') + body),
        ('a pax global header', tar_entry('GlobalHead', b'20 comment=hello\n', b'g') + body),
        ('a GNU long name', tar_entry('././@LongLink', b'../outside/EVIL.DAT\0', b'L') + body),
        ('a GNU sparse file of 100 GB', body + tar_entry('91SPARS.DAT', b'', b'S',
                                                         size=b'\x80' + (100 << 30).to_bytes(11, 'big'))),
        ('a base-256 size of 100 GB', body + bytes(gnu_100g)),
        ('an octal size of 8 GB', body + tar_entry('91HUGES.DAT', b'', size=b'77777777777\0')),
        ('a size past the end', body + tar_entry('91SHORT.DAT', b'x' * 100, size=b'%011o\0' % (200 << 20))),
        ('a size field of garbage', body + tar_entry('91GARBA.DAT', b'x', size=b'12x4\0\0\0\0\0\0\0\0')),
        ('a bad checksum', body + tar_entry('91OTHER.DAT', b'x')[:148] + b'000000\0 '
         + tar_entry('91OTHER.DAT', b'x')[156:]),
        ('control bytes in the name', body + tar_entry('91\x1b]0;owned\x07\x1b[2J.DAT', b'x')),
        ('control bytes in a link', body + tar_entry('91\x1b[2J.DAT', b'', b'2')),
        ('no file', END),
        ('keys out of order', with_crafted('91BTOPP.DAT', swapped)),
        ('a file marked in a change', with_crafted('91BTOPP.DAT', marked)),
        ('a record count past the end', with_crafted('91BTOPP.DAT', counted)),
        ('a garbage abbreviation file', with_crafted('FABRV.DAT', b'\xff' * 63)),
        ('an indexed set without its file', b''.join(tar_entry(n, d) for n, d in sorted(good.items())
                                                      if n != '92BTOPP.DAT')),
    ]
    os.makedirs(at('p'))
    for what, archive in cases:
        if not archive.endswith(END):
            archive += END
        open(at('h.tar'), 'wb').write(archive)
        for kind in ('new', 'empty'):
            target = at('p', 'dir')
            if kind == 'empty':
                os.mkdir(target)
            code, out, err = tool('restore', at('h.tar'), target)
            where = '%s into a%s folder' % (what, 'n empty' if kind == 'empty' else ' new')
            if code != 1:
                fail('%s: exit %d, not 1: %s %s' % (where, code, out, err))
            if 'nothing was restored' not in err:
                fail('%s: no word that nothing was restored: %s' % (where, err))
            no_raw_controls(err, where)
            if kind == 'new' and os.path.exists(target):
                fail(where + ': DIR was made')
            if kind == 'empty' and os.listdir(target):
                fail(where + ': DIR holds %s' % os.listdir(target))
            if os.listdir(at('p')) != (['dir'] if kind == 'empty' else []):
                fail(where + ': left %s beside DIR' % os.listdir(at('p')))
            if os.listdir(at('outside')):
                fail(where + ': wrote %s outside' % os.listdir(at('outside')))
            if kind == 'empty':
                os.rmdir(target)
    # The good archive itself restores: each case fails by what it adds.
    open(at('h.tar'), 'wb').write(body + END)
    code, _, err = tool('restore', at('h.tar'), at('p', 'dir'))
    if code != 0 or files_of(at('p', 'dir')) != good:
        fail('the good archive: exit %d %s' % (code, err))


def truncated_archive():
    """An archive cut at every byte of its headers and data, and at both
    ends of each run of zeros (padding, the end blocks), where every cut
    reads alike: each refused, nothing left."""
    coll = at('coll')
    a.make_collection(coll, 1)
    code, _, err = tool('backup', coll, at('b.tar'))
    if code != 0:
        fail('backup: ' + err)
    whole = open(at('b.tar'), 'rb').read()
    cuts = []
    for n in range(len(whole)):
        zeros = whole[n] == 0 and n > 0 and whole[n - 1] == 0 and n + 1 < len(whole) and whole[n + 1] == 0
        if not zeros or n % 512 in (0, 1, 511):
            cuts.append(n)
    os.makedirs(at('p'))
    for n in cuts:
        open(at('t.tar'), 'wb').write(whole[:n])
        code, out, err = tool('restore', at('t.tar'), at('p', 'dir'))
        if code != 1 or os.listdir(at('p')):
            fail('cut at byte %d of %d: exit %d, left %s: %s' % (n, len(whole), code, os.listdir(at('p')), out + err))
    code, _, err = tool('restore', at('b.tar'), at('p', 'dir'))
    if code != 0:
        fail('the whole archive: ' + err)


def backup_targets():
    """FILE that is a link, a FIFO, a device, a folder, the collection's own
    file or a name of the store's: refused, nothing changed, no hang."""
    coll = at('coll')
    a.make_sets(coll, [91, 92], 30)
    tool('check', coll)  # the log made once, so that files_of compares like with like
    before = files_of(coll)
    os.makedirs(at('t'))
    open(at('t', 'kept'), 'w').write('kept')
    os.symlink(at('t', 'kept'), at('t', 'link.tar'))
    os.symlink(at('t', 'nowhere'), at('t', 'dangling.tar'))
    os.mkfifo(at('t', 'fifo.tar'))
    os.mkdir(at('t', 'folder.tar'))
    os.link(os.path.join(coll, 'FABRV.DAT'), at('t', 'hard.tar'))
    cases = [at('t', 'link.tar'), at('t', 'dangling.tar'), at('t', 'fifo.tar'), '/dev/null', at('t', 'folder.tar'),
             at('t', 'hard.tar'), os.path.join(coll, 'FABRV.DAT'), os.path.join(coll, '91BTOPP.DAT'),
             os.path.join(coll, 'VLMREDO.LOG'), os.path.join(coll, '91BTOPP.DAT-journal'),
             os.path.join(coll, '91BTOPP.DAT-new'), os.path.join(coll, 'FABRV.DAT-new'),
             os.path.join(coll, 'PRICEHIS.HIS-new'), os.path.join(coll, 'PRICEHIS.HIS'),
             os.path.join(coll, '93NEWER.DAT'), at('t', 'no', 'such', 'b.tar'), coll]
    for target in cases:
        code, out, err = tool('backup', coll, target, timeout=30)
        if code != 1 or not err:
            fail('FILE %s: exit %d: %s %s' % (target, code, out, err))
        if files_of(coll) != before:
            fail('FILE %s: the collection folder changed: %s' % (target, sorted(files_of(coll))))
    if open(at('t', 'kept')).read() != 'kept' or not os.path.islink(at('t', 'link.tar')):
        fail('the file behind a link was changed')
    if os.path.lexists(at('t', 'nowhere')):
        fail('a dangling link was followed')
    if sorted(os.listdir(at('t'))) != sorted(['kept', 'link.tar', 'dangling.tar', 'fifo.tar', 'folder.tar',
                                              'hard.tar']):
        fail('left beside FILE: %s' % os.listdir(at('t')))
    # Names of the collection's files that no archive holds as restore takes them back.
    for name in ['9' + 'A' * 110 + '.DAT', '9\x1b[2J\x07.DAT', '9 notes.DAT']:
        open(os.path.join(coll, name), 'wb').write(before['91BTOPP.DAT'])
        code, out, err = tool('backup', coll, at('t', 'b.tar'))
        if code != 1 or os.path.exists(at('t', 'b.tar')):
            fail('a collection file named %r: exit %d, archive written: %s' % (name, code, out))
        no_raw_controls(err, 'a file named %r' % name)
        os.unlink(os.path.join(coll, name))
    # A card data file that is a link to a file elsewhere, which no program
    # of the collection opens: not read into the archive either.
    os.rename(os.path.join(coll, '92BTOPP.DAT'), at('t', 'outside.DAT'))
    os.symlink(at('t', 'outside.DAT'), os.path.join(coll, '92BTOPP.DAT'))
    code, out, err = tool('backup', coll, at('t', 'b.tar'))
    if code != 1 or 'link' not in err or os.path.exists(at('t', 'b.tar')):
        fail('a linked card data file: exit %d: %s %s' % (code, out, err))


def restore_targets():
    """DIR that is a link, a file, a folder that holds anything, the source
    collection's own folder, or unwritable: refused, nothing changed."""
    coll = at('coll')
    a.make_sets(coll, [91, 92], 30)
    code, _, err = tool('backup', coll, at('b.tar'))
    if code != 0:
        fail('backup: ' + err)
    before = files_of(coll)
    os.makedirs(at('t', 'real'))
    os.symlink(at('t', 'real'), at('t', 'link'))
    open(at('t', 'file'), 'w').write('a file')
    os.makedirs(at('t', 'full'))
    open(at('t', 'full', '.hidden'), 'w').write('x')
    for target, word in [(at('t', 'link'), 'symbolic link'), (at('t', 'link') + '/', 'symbolic link'),
                         (at('t', 'file'), 'a file, not a folder'), (at('t', 'full'), 'not empty'),
                         (coll, 'not empty'), (at('t', 'no', 'such'), 'No such file')]:
        code, out, err = tool('restore', at('b.tar'), target)
        if code != 1 or word not in err:
            fail('DIR %s: exit %d, not refused with "%s": %s' % (target, code, word, err))
    if files_of(coll) != before or os.listdir(at('t', 'real')) or open(at('t', 'file')).read() != 'a file':
        fail('a refused restore changed what was there')
    # Folders this user cannot write, as a user that is not root.
    prefix = ()
    if os.geteuid() == 0:
        if not shutil.which('setpriv'):
            return
        prefix = ('setpriv', '--reuid=65534', '--regid=65534', '--clear-groups')
    os.chmod(WORK, 0o755)
    for d in ('ro', 'rop'):
        os.makedirs(at('t', d))
    os.chmod(at('t'), 0o777)
    os.makedirs(at('t', 'rop', 'sub'))
    for d in (at('t', 'ro'), at('t', 'rop')):
        os.chmod(d, 0o555)
    os.chmod(at('b.tar'), 0o644)
    for target in (at('t', 'ro'), at('t', 'ro', 'new'), at('t', 'rop', 'new')):
        code, out, err = tool('restore', at('b.tar'), target, prefix=prefix)
        if code != 1 or not err:
            fail('an unwritable DIR %s: exit %d: %s %s' % (target, code, out, err))
    if os.listdir(at('t', 'ro')) or sorted(os.listdir(at('t', 'rop'))) != ['sub']:
        fail('an unwritable folder was written: %s %s' % (os.listdir(at('t', 'ro')), os.listdir(at('t', 'rop'))))


def small_disk():
    """A full disk: the backup and the restore fail with the reason, an old
    archive is whole, nothing half-written is left."""
    coll = at('coll')
    a.make_sets(coll, [91, 92, 93, 94], 2000)  # about 400 kB
    disk = at('disk')
    os.makedirs(disk)
    limit = None
    if os.geteuid() == 0 and subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', disk],
                                            capture_output=True).returncode == 0:
        MOUNTS.append(disk)
    else:
        limit = 64  # kB a file, under a card data file's 98 kB: ulimit -f, SIGXFSZ ignored so that write fails
    def run(*args):
        if limit is None:
            return tool(*args)
        return tool(*args, prefix=('sh', '-c', 'trap "" XFSZ; ulimit -f %d; exec "$@"' % limit, 'sh'))
    old = b'an older backup\n' * 100
    open(os.path.join(disk, 'b.tar'), 'wb').write(old)
    code, out, err = run('backup', coll, os.path.join(disk, 'b.tar'))
    if code != 1 or 'nothing was written' not in err:
        fail('backup onto a full disk: exit %d: %s %s' % (code, out, err))
    if open(os.path.join(disk, 'b.tar'), 'rb').read() != old or os.listdir(disk) != ['b.tar']:
        fail('backup onto a full disk left %s, the old archive %s' % (os.listdir(disk), 'changed'))
    code, _, err = tool('backup', coll, at('b.tar'))
    if code != 0:
        fail('backup: ' + err)
    os.unlink(os.path.join(disk, 'b.tar'))
    for target in (os.path.join(disk, 'new'), disk):
        code, out, err = run('restore', at('b.tar'), target)
        if code != 1 or 'nothing was restored' not in err:
            fail('restore onto a full disk (%s): exit %d: %s %s' % (target, code, out, err))
        if os.listdir(disk):
            fail('restore onto a full disk left %s' % os.listdir(disk))


def leftovers():
    """A collection a stopped program left: committed changes in the log,
    leftovers NAME-new, a stale journal, stray files. The archive holds the
    committed state and the record files only."""
    coll = at('coll')
    a.make_sets(coll, [91, 92], 300)
    pending_insert(coll)
    want = a.effective(coll)
    open(os.path.join(coll, 'FABRV.DAT-new'), 'wb').write(open(os.path.join(coll, 'FABRV.DAT'), 'rb').read())
    open(os.path.join(coll, '92BTOPP.DAT-journal'), 'wb').write(b'VLMJRNL2' + b'\0' * 100)
    for stray in ('notes.txt', '91BTOPP.DAT.bak', '91BTOPP.DAT-new.old', 'VLMREDO.LOG.stale-1'):
        open(os.path.join(coll, stray), 'wb').write(b'not the collection\'s')
    code, out, err = tool('backup', coll, at('b.tar'))
    if code != 0:
        fail('backup: exit %d %s' % (code, err))
    got = members(at('b.tar'))
    if sorted(got) != sorted(want):
        fail('the archive holds %s, not %s' % (sorted(got), sorted(want)))
    if state_of_files(got) != want:
        fail('the archive is not the committed state')
    code, out, err = tool('restore', at('b.tar'), at('r'))
    if code != 0 or state_of_files(files_of(at('r'))) != want or sorted(os.listdir(at('r'))) != sorted(want):
        fail('restore: exit %d %s: %s' % (code, err, os.listdir(at('r'))))


def wait_values():
    """--wait with absurd values: refused at once as usage; a held folder
    with --wait 0 refused at once."""
    coll = at('coll')
    a.make_collection(coll, 5)
    for v in ['-1', '86401', '1e3', '0x10', '', ' 5', '5x', '9' * 30, '+3', '3.5', 'nan', '\x1b[2J']:
        code, out, err = tool('backup', '--wait', v, coll, at('b.tar'), timeout=10)
        if code != 2 or os.path.exists(at('b.tar')):
            fail('--wait %r: exit %d: %s' % (v, code, err))
    for args in (['--wait'], ['--wait=', coll, at('b.tar')]):
        code, out, err = tool('backup', *args, timeout=10)
        if code != 2:
            fail('backup %s: exit %d' % (args, code))
    code, out, err = tool('backup', '--wait', '0', coll, at('b.tar'), timeout=10)
    if code != 0:
        fail('--wait 0: exit %d %s' % (code, err))


def running_vlm():
    """Backup beside a running Velmora (tmux): refused at once with exit 3;
    with --wait, taken once the program quits after its changes, or once it
    is killed in the middle of them: the archive equals the collection as
    the next program sees it, and check is clean."""
    if not shutil.which('tmux'):
        skip('tmux is missing')
    if VLM is None:
        fail('no vlm given')
    # A name of its own, so that the kill finds this program and no other test's.
    vlm = at('vlm-beside-backup')
    os.symlink(VLM, vlm)
    # A socket for each ending: a server told to go may still answer on its
    # socket for a moment, and a new one started there would die with it.
    socks = []
    def tm(*args):
        return subprocess.run(['tmux', '-S', socks[-1]] + list(args), capture_output=True, timeout=20)
    def pane():
        return tm('capture-pane', '-p', '-t', 'vlm').stdout.decode('utf-8', 'replace')
    def wait_for(text, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if text in pane():
                return True
            time.sleep(0.1)
        return False
    def keys(*k):  # in one send-keys: Escape and a letter are an Alt key
        tm('send-keys', '-t', 'vlm', *k)
        time.sleep(0.1)
    try:
        for ending in ('quit', 'kill'):
            coll = at('coll-' + ending)
            a.make_collection(coll, 200)
            tool('check', coll)
            exitfile = at('exit-' + ending)
            socks.append(at('tmux-%s.sock' % ending))
            tm('-f', '/dev/null', 'new-session', '-d', '-s', 'vlm', '-x', '80', '-y', '25',
               "cd '%s' && TERM=xterm-256color VLM_PRINTER=/dev/null '%s'; echo $? > '%s'; sleep 60"
               % (coll, vlm, exitfile))
            tm('set-option', '-g', 'escape-time', '0')
            if not wait_for('Velmora V2'):
                fail('no main screen')
            archive = at('b-%s.tar' % ending)
            code, out, err = tool('backup', coll, archive, timeout=20)
            if code != 3 or 'in use' not in err or os.path.exists(archive):
                fail('beside a running Velmora: exit %d, %s' % (code, err))
            waiting = subprocess.Popen([VLMTOOL, 'backup', '--wait', '120', coll, archive], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            keys('Escape', 'c')
            keys('c')
            if not wait_for('BTOPP'):
                fail('no set list')
            keys('Enter')
            if not wait_for('player 1'):
                fail('no card list')
            for _ in range(30):
                keys('+', 'Down')
            if ending == 'quit':
                for _ in range(3):
                    keys('Escape')
                    time.sleep(0.3)
                keys('Escape', 'o')
                if not wait_for('Quit Program'):
                    fail('no OPTIONS menu')
                keys('q')
            else:
                pids = subprocess.run(['pgrep', '-f', '^%s$' % vlm], capture_output=True).stdout.split()
                if not pids:
                    fail('vlm is not running')
                for p in pids:
                    os.kill(int(p), signal.SIGKILL)
            try:
                out, err = waiting.communicate(timeout=150)
            except subprocess.TimeoutExpired:
                waiting.kill()
                fail('backup --wait did not end after the program ended (%s)' % ending)
            if waiting.returncode != 0:
                fail('backup --wait after the program ended (%s): exit %d %s' % (ending, waiting.returncode, err))
            tm('kill-server')
            got = members(archive)
            now = {n: b for n, b in files_of(coll).items() if a.is_record_file(n)}
            if got != now:
                fail('%s: the archive is not the collection as the next program sees it' % ending)
            if a.cards_held(a.records(got['91BTOPP.DAT'])[1]) == 200 and ending == 'quit':
                fail('the changes made before Quit are not in the archive')
            code, out, err = tool('restore', archive, at('r-' + ending))
            if code != 0:
                fail('%s: restore: %s %s' % (ending, out, err))
    finally:
        for sock in socks:
            subprocess.run(['tmux', '-S', sock, 'kill-server'], capture_output=True)


def needed_hostile():
    """needed over hostile collections: damaged prices, negative quantities,
    a card file out of key order, a set of 65,535 cards. Every row is a
    price a book holds, every total the sum of its rows."""
    coll = at('coll')
    os.makedirs(coll)
    name = b'Topps'.ljust(25) + b'\0'
    a.record_file(coll + '/FABRV.DAT', 5, 31, [b'BTOPP' + name])
    index, files = [], {}
    prices = [float('nan'), float('inf'), -float('inf'), 1e30, -1e30, 3.4e38, 2e13, 0.015, -2.5, 1234.56]
    files[91] = [a.card(i + 1, b' A', 'p%d' % (i + 1), 0, p) for i, p in enumerate(prices)]
    files[92] = [a.card(n, b' A', 'neg', -32768 if n % 2 else 32767, 1.25) for n in range(1, 50)]
    files[93] = [a.card(n, b' A', 'order', 0, 2.0) for n in (5, 3, 9, 1)]  # out of key order
    files[94] = [a.card(n, b' A', 'many', 0, 8796093022208.0) for n in range(1, 65536)]
    for y, cards in sorted(files.items()):
        s = bytes([y]) + b'BTOPP' + name
        index.append(s)
        a.record_file(coll + '/%02dBTOPP.DAT' % y, 4, 49, [struct.pack('>H', 0) + b'\0\0' + s + b'\0' * 13] + cards)
    a.record_file(coll + '/DIRINDEX.DAT', 6, 32, index)
    for cond in ('M', 'N', 'V'):
        code, out, err = tool('needed', '--csv', '--condition', cond, coll, timeout=120)
        if code != 0:
            fail('needed --condition %s: exit %d %s' % (cond, code, err))
        rows = list(csv.reader(io.StringIO(out, newline='')))
        if rows[0] != 'kind,year,abbreviation,set_name,complete_sets,number,type,class,player,cards,price'.split(','):
            fail('header row: %s' % rows[0])
        sums, total = {}, Decimal(0)
        for r in rows[1:]:
            price = Decimal(r[10])
            if r[0] == 'card':
                if abs(price) > Decimal('10000000000000'):
                    fail('condition %s: card %s of %s: a price no book holds: %s' % (cond, r[5], r[1], r[10]))
                sums.setdefault(r[1], [0, Decimal(0)])
                sums[r[1]][0] += 1
                sums[r[1]][1] += price
            elif r[0] == 'set':
                got = [int(r[9]), price]
                if got != sums.get(r[1], [0, Decimal(0)]):
                    fail('condition %s: set %s says %s, its rows sum to %s' % (cond, r[1], got, sums.get(r[1])))
                total += price
            elif r[0] == 'all':
                if price != total or int(r[9]) != sum(v[0] for v in sums.values()):
                    fail('condition %s: all says %s, the sets sum to %s' % (cond, r[9:], total))
        if rows[-1][0] != 'all':
            fail('no all row')
    code, out, err = tool('needed', coll, timeout=120)
    if code != 0 or '-92233720368547758' in out:
        fail('needed as text: exit %d' % code)
    for args in (['--set'], ['--set', '91'], ['--set', '', ''], ['--set', '91', ''], ['--set', '91', 'ABCDEF'],
                 ['--set', '1899', 'BTOPP'], ['--set', '2100', 'BTOPP'], ['--condition', 'MM'], ['--condition', ''],
                 ['--set', '\x1b[2J', 'BTOPP'], [coll, coll]):
        code, out, err = tool('needed', *args, coll if args[-1] != coll else '--csv', timeout=20)
        if code != 2:
            fail('needed %r: exit %d, not 2: %s' % (args, code, err))
    code, out, err = tool('needed', '--set', '95', 'BTOPP', coll)
    if code != 1 or 'no set 95 BTOPP' not in err:
        fail('needed for a set that is not there: exit %d %s' % (code, err))


def completion():
    """The completion script in bash with set -u, in a folder of hostile
    file names and over a collection whose abbreviation is a command
    substitution: no error, no command run, each name one word."""
    bash = shutil.which('bash')
    if not bash:
        skip('bash is missing')
    coll = at('coll')
    os.makedirs(coll)
    open(at('sets.csv'), 'w').write(
        'year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,'
        'quantity_mint,quantity_near_mint,quantity_very_good\n'
        '91,$(id),Evil,1,,A B,,1.00,1.00,1.00,1,0,0\n'
        '91,BTOPP,Topps,1,,A B,,1.00,1.00,1.00,1,0,0\n')
    code, out, err = tool('import', at('sets.csv'), coll)
    if code != 0:
        fail('import: ' + err)
    for n in ('a b.tar', '*', 'x$(id).tar', '[ab].tar', 'ab.tar'):
        open(os.path.join(coll, n), 'w').write('x')
    code, script, err = tool('completion')
    open(at('vlmtool.bash'), 'w').write(script)
    os.makedirs(at('bin'))
    os.symlink(VLMTOOL, at('bin', 'vlmtool'))
    test = r'''
set -u
source "$1"
t() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _vlmtool
    printf '%s|' "${COMPREPLY[@]+"${COMPREPLY[@]}"}"; echo
}
t vlmtool history 91 ''
t vlmtool history 91 '$'
t vlmtool backup 'a'
t vlmtool backup 'x'
t vlmtool backup '['
t vlmtool backup x y ''
t vlmtool restore a b c d ''
t vlmtool needed --set 91 BTOPP x y ''
echo done
'''
    open(at('t.sh'), 'w').write(test)
    env = dict(os.environ, PATH=at('bin') + ':' + os.environ.get('PATH', ''))
    r = subprocess.run([bash, at('t.sh'), at('vlmtool.bash')], cwd=coll, env=env, capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
    out, err = r.stdout.decode('latin-1'), r.stderr.decode('latin-1')
    lines = out.split('\n')
    if r.returncode != 0 or 'done' not in lines or err:
        fail('under set -u: exit %d, said: %s' % (r.returncode, err.strip()))
    if 'uid=' in out:
        fail('an abbreviation of the collection ran as a command: %s' % lines[:2])
    want = [sorted(['$(id)', 'BTOPP']), ['$(id)'], sorted(['a b.tar', 'ab.tar']), ['x$(id).tar'],
            ['[ab].tar'], [], [], []]
    for i, w in enumerate(want):
        got = sorted(x for x in lines[i].split('|') if x)
        if got != w:
            fail('completion %d: %s, not %s' % (i + 1, got, w))


CASES = {f.__name__: f for f in (kill_backup, kill_restore, hostile_archives, truncated_archive, backup_targets,
                                  restore_targets, small_disk, leftovers, wait_values, running_vlm, needed_hostile,
                                  completion)}
if CASE not in CASES:
    fail('no case ' + CASE)
CASES[CASE]()
cleanup()
print('%s: held' % CASE)
PY
