# A collection handed over by someone else, attacked through the real
# programs: vlm in tmux, vlmtool from the shell. Each case builds a hostile
# folder beside an "outside" folder of files the attacker aims at, runs the
# programs, and checks what they said and that every file outside the
# collection is, byte for byte, what it was.
#   python3 hostile_folder.py CASE VLM VLMTOOL
import hashlib, os, shutil, struct, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import attack_lib as a

CASE, VLM, VLMTOOL = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
WORK = tempfile.mkdtemp()
COLL = os.path.join(WORK, 'coll')
OUT = os.path.join(WORK, 'outside')
SOCKS = []  # a tmux server for each run of vlm


def fail(why, *more):
    print('FAIL (%s): %s' % (CASE, why))
    for m in more:
        print(m if isinstance(m, str) else repr(m))
    sys.exit(1)


def card(number, ctype, player, price=1.0, cls=b' '):
    return (struct.pack('>H', number) + ctype + player.ljust(25, b' ')[:25] + b'\0' + cls
            + struct.pack('<fff', price, 0.5, 0.25) + struct.pack('<hhh', 1, 0, 0))


def collection(cards):
    """One maker and one 1991 set holding cards (after its header record)."""
    os.makedirs(COLL)
    name = b'Topps'.ljust(25) + b'\0'
    s = bytes([91]) + b'BTOPP' + name
    a.record_file(COLL + '/FABRV.DAT', 5, 31, [b'BTOPP' + name])
    a.record_file(COLL + '/DIRINDEX.DAT', 6, 32, [s])
    a.record_file(COLL + '/91BTOPP.DAT', 4, 49, [struct.pack('>H', 0) + b'\0\0' + s + b'\0' * 13] + cards)


def outside(files):
    os.makedirs(OUT, exist_ok=True)
    for n, b in files.items():
        open(os.path.join(OUT, n), 'wb').write(b)


def digest(d):
    """Every file below d by its bytes (links by their target), sorted."""
    out = []
    for root, dirs, files in os.walk(d):
        for n in sorted(dirs + files):
            p = os.path.join(root, n)
            if os.path.islink(p):
                out.append((p, 'link ' + os.readlink(p)))
            elif os.path.isfile(p) and os.path.getsize(p) > 64 << 20:
                st = os.stat(p)  # a sparse giant: its length and time of change
                out.append((p, 'size %d changed %d' % (st.st_size, st.st_mtime_ns)))
            elif os.path.isfile(p):
                out.append((p, hashlib.sha256(open(p, 'rb').read()).hexdigest()))
    return sorted(out)


def tool(*args, env=None, limit_kb=None):
    pre = None
    if limit_kb:
        import resource
        pre = lambda: resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    e = dict(os.environ)
    e.update(env or {})
    r = subprocess.run([VLMTOOL] + list(args), capture_output=True, env=e, preexec_fn=pre, timeout=120)
    return r.returncode, r.stdout, r.stderr


def no_control(what, b):
    """Nothing that acts on a terminal: no byte below 32 but LF, no DEL."""
    bad = [c for c in b if (c < 32 and c != 10) or c == 127]
    if bad:
        fail(what + ' holds control bytes ' + repr(sorted(set(bad))), b)


class Vlm:
    def __init__(self, env=''):
        self.sock = os.path.join(WORK, 'tmux%d.sock' % len(SOCKS))
        SOCKS.append(self.sock)
        self.err = os.path.join(WORK, 'vlm.err')
        self.code = os.path.join(WORK, 'vlm.code')
        cmd = "cd '%s' && TERM=xterm-256color %s '%s' 2> '%s'; echo $? > '%s'; sleep 30" % (
            COLL, env, VLM, self.err, self.code)
        subprocess.run(['tmux', '-S', self.sock, '-f', '/dev/null', 'new-session', '-d', '-s', 'h', '-x', '80', '-y', '25',
                        cmd], check=True)
        subprocess.run(['tmux', '-S', self.sock, 'set-option', '-g', 'escape-time', '0'], capture_output=True)
        self.seen('Velmora V2')

    def screen(self):
        return subprocess.run(['tmux', '-S', self.sock, 'capture-pane', '-p', '-t', 'h'], capture_output=True,
                              text=True).stdout

    def title(self):
        return subprocess.run(['tmux', '-S', self.sock, 'display-message', '-p', '-t', 'h', '#{pane_title}'],
                              capture_output=True, text=True).stdout.strip()

    def seen(self, text, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.screen():
                return
            time.sleep(0.1)
        fail('the screen never showed ' + repr(text), self.screen())

    def keys(self, *k):
        subprocess.run(['tmux', '-S', self.sock, 'send-keys', '-t', 'h'] + list(k), check=True)
        time.sleep(0.3)

    def quit(self):
        self.keys('Escape', 'o')
        self.keys('q')
        end = time.time() + 5
        while time.time() < end and not (os.path.exists(self.code) and open(self.code).read().strip()):
            time.sleep(0.1)
        code = open(self.code).read().strip() if os.path.exists(self.code) else '?'
        subprocess.run(['tmux', '-S', self.sock, 'kill-server'], capture_output=True)
        return code, open(self.err, 'rb').read()


def print_set_list(vlm):
    vlm.keys('Escape', 'r')
    vlm.keys('p')
    vlm.seen('BTOPP Topps')
    vlm.keys('Enter')
    vlm.seen('Printer')
    vlm.keys('p')


# --- the cases ---------------------------------------------------------------

def printer_link():
    # vlm.prn a link to a shell's start-up file, a name holding a command.
    evil = b'Ann\n;touch PWNED;#'
    collection([card(1, b'  ', evil), card(2, b'A ', b'Bob\x1b[2J')])
    outside({'bashrc': b'alias ll="ls -l"\n'})
    os.symlink(os.path.join(OUT, 'bashrc'), os.path.join(COLL, 'vlm.prn'))
    before = digest(OUT)
    vlm = Vlm()
    print_set_list(vlm)
    vlm.seen('vlm.prn Is A Link Or Not A Plain File')
    vlm.keys('Enter')
    code, err = vlm.quit()
    if code != '0':
        fail('vlm ended with ' + code, err)
    if digest(OUT) != before:
        fail('the file behind vlm.prn changed', open(os.path.join(OUT, 'bashrc'), 'rb').read())
    if os.path.exists(os.path.join(COLL, 'PWNED')) or os.path.exists(os.path.join(WORK, 'PWNED')):
        fail('the command ran')
    # A printer chosen on purpose gets the report, the name's bytes as "?".
    printed = os.path.join(WORK, 'printed')
    vlm = Vlm("VLM_PRINTER='%s'" % printed)
    print_set_list(vlm)
    vlm.seen('Find Player Report')
    vlm.quit()
    data = open(printed, 'rb').read()
    if b'Ann?;touch PWNED;#' not in data or b'Bob?[2J' not in data:
        fail('the names are not printed with stand-ins', data)
    for line in data.split(b'\n\r'):
        if b'\n' in line or b'\x1b' in line:
            fail('a byte of a name reached the printer', data)
    # check calls those names what they are.
    code, out, err = tool('check', COLL)
    if code != 1 or b'a control byte (10) in the player name' not in out or b'a control byte (27)' not in out:
        fail('check did not report the control bytes', out, err)
    if digest(OUT) != before:
        fail('a file outside the collection changed')


def index_disk_names():
    # File names with escape sequences (title, clear, clipboard) and markup.
    collection([card(1, b'  ', b'Ann')])
    outside({'keep': b'keep'})
    esc = b'9\x1b]0;PWNED\x07\x1b[2J\x1b]52;c;cHduZWQ=\x07.DAT'
    tilde = b'9~c~4X.DAT'
    for n in (esc, tilde):
        open(os.path.join(COLL.encode(), n), 'wb').write(b'not a record file')  # "marked"
    # A journal that is a folder: set aside, and said when vlm ends.
    os.mkdir(os.path.join(COLL.encode(), esc + b'-journal'))
    before = digest(OUT)
    vlm = Vlm()
    vlm.keys('Escape', 'c')
    vlm.keys('i')
    vlm.seen(', Not Indexed')
    shown = vlm.screen()
    vlm.keys('Enter')
    vlm.seen(', Not Indexed')
    shown += vlm.screen()
    vlm.keys('Enter')
    if '9~c~4X.DAT: Marked As Being Changed, Not Indexed' not in shown:
        fail('the tilde name was taken as markup', shown)
    if '9\\x1B]0;PWNED\\x07\\x1B[2J' not in shown or 'Marked As Being Changed, Not Indexed' not in shown:
        fail('the escape name is not shown visible', shown)
    vlm.seen('A Stale Log Or Journal Was Set Aside')
    vlm.keys('Enter')
    title = vlm.title()
    code, err = vlm.quit()
    if 'PWNED' in title:
        fail('the terminal title was set', title)
    if code != '0':
        fail('vlm ended with ' + code, err)
    no_control("vlm's notices", err)
    if b'9\\x1B]0;PWNED\\x07\\x1B[2J\\x1B]52;c;cHduZWQ=\\x07.DAT-journal was set aside' not in err:
        fail("vlm's notice does not name the journal visibly", err)
    code, out, err = tool('check', COLL)
    no_control('check', out + err)
    if b'9\\x1B]0;PWNED\\x07\\x1B[2J' not in out or b'9~c~4X.DAT: ' not in out:
        fail('check does not name the files visibly', out)
    if digest(OUT) != before:
        fail('a file outside the collection changed')


def out_of_order():
    collection([card(2, b'  ', b'Bob'), card(1, b'  ', b'Ann')])
    f = COLL + '/91BTOPP.DAT'
    old = open(f, 'rb').read()
    csv = os.path.join(WORK, 'rows.csv')
    for cmd, rows in (('import', b'91,BTOPP,Topps,1,,Ann,R,9.00,1.00,0.50,1,0,0\n'),
                      ('import-prices', b'91,BTOPP,1,,9.00,,\n')):
        open(csv, 'wb').write(rows)
        code, out, err = tool(cmd, csv, COLL)
        if code != 1 or b'its cards are out of key order' not in err:
            fail(cmd + ' did not refuse the file', out, err)
        if open(f, 'rb').read() != old:
            fail(cmd + ' changed the file')
    code, out, err = tool('check', COLL)
    if code != 1 or b'91BTOPP.DAT: record 2: key out of order or repeated' not in out:
        fail('check did not report the order', out)
    # vlm refuses to work on it: a message box names it.
    vlm = Vlm()
    vlm.keys('Escape', 'c')
    vlm.keys('c')
    vlm.seen('BTOPP Topps')
    vlm.keys('Enter')
    vlm.seen('91BTOPP.DAT: Cards Out Of Order, Not Opened')
    vlm.keys('Enter')
    vlm.seen('Velmora V2')  # back at the menu, the program going on
    code, err = vlm.quit()
    if code != '0':
        fail('vlm ended with ' + code, err)
    if open(f, 'rb').read() != old:
        fail('vlm changed the file')


def nan_prices():
    collection([card(1, b'  ', b'Ann', float('nan')), card(2, b'  ', b'Bob', float('-inf')),
                card(3, b'  ', b'Cy', -2.5)])
    code, out, err = tool('check', COLL)
    for want in (b'record 1 (card 1 ""): a price that is not a number (Mint)',
                 b'record 2 (card 2 ""): a price that is not a number (Mint)',
                 b'record 3 (card 3 ""): a price below 0 (Mint)'):
        if want not in out:
            fail('check did not say ' + want.decode(), out)
    if code != 1:
        fail('check exit %d' % code)


def sparse_check():
    # 100 GB of PRICEHIS.HIS and three 255 MiB card files that take no disk.
    collection([card(1, b'  ', b'Ann')])
    with open(COLL + '/PRICEHIS.HIS', 'wb') as f:
        f.truncate(100 << 30)
    sets = [bytes([91]) + b'BTOPP' + b'Topps'.ljust(25) + b'\0']
    for year, abbrev in ((92, b'AAAAA'), (93, b'BBBBB'), (94, b'CCCCC')):
        sets.append(bytes([year]) + abbrev + b'Big'.ljust(25) + b'\0')
        with open(COLL + '/%d%s.DAT' % (year, abbrev.decode()), 'wb') as f:
            f.truncate(255 << 20)
    a.record_file(COLL + '/DIRINDEX.DAT', 6, 32, sets)
    tmp = os.path.join(WORK, 'tmp')
    os.mkdir(tmp)
    before = digest(COLL)
    start = time.time()
    # The address space holds one such file, not three (a sanitizer's build
    # reserves far more address space for itself: no bound there).
    sanitized = b'__asan_init' in open(VLMTOOL, 'rb').read()
    code, out, err = tool('check', COLL, env={'TMPDIR': tmp}, limit_kb=None if sanitized else 700 * 1024)
    if code != 1 or b'PRICEHIS.HIS: not a record file of this kind' not in out:
        fail('check did not refuse the history by its header', out, err)
    if b'bad_alloc' in err or out.count(b'not a record file of this kind') != 4:
        fail('check did not read the card files one at a time', out, err)
    if os.listdir(tmp):
        fail('check wrote in the temporary folder', os.listdir(tmp))
    if digest(COLL) != before:
        fail('check changed the collection')
    print('check took %.1f s' % (time.time() - start))


def svg_link():
    collection([card(1, b'  ', b'Ann')])
    outside({'target': b'precious'})
    link = os.path.join(COLL, 'worth.svg')
    os.symlink(os.path.join(OUT, 'target'), link)
    before = digest(OUT)
    code, out, err = tool('value', '--svg', link, COLL)
    if code != 1 or b'it is a symbolic link' not in err:
        fail('--svg on a link was not refused', err)
    if not os.path.islink(link) or digest(OUT) != before:
        fail('the link or its target changed')
    code, out, err = tool('value', '--svg', '-', COLL)
    if code != 0 or not out.startswith(b'<?xml') or not out.rstrip().endswith(b'</svg>'):
        fail('--svg - did not write the image to standard output', out, err)
    if os.path.exists(os.path.join(COLL, '-')):
        fail('a file named - was made')


def linked_record_file():
    # A card data file that is a link to another collection's file.
    collection([card(1, b'  ', b'Ann')])
    os.makedirs(OUT)
    shutil.move(COLL + '/91BTOPP.DAT', OUT + '/91BTOPP.DAT')
    os.symlink(OUT + '/91BTOPP.DAT', COLL + '/91BTOPP.DAT')
    before = digest(OUT)
    code, out, err = tool('check', COLL)
    if code != 1 or b'91BTOPP.DAT: is a symbolic link: the programs refuse it; copy the file it names into the collection' not in out:
        fail('check did not report the link', out, err)
    if digest(OUT) != before:
        fail('a file outside the collection changed')


try:
    {'printer_link': printer_link, 'index_disk_names': index_disk_names, 'out_of_order': out_of_order,
     'nan_prices': nan_prices, 'sparse_check': sparse_check, 'svg_link': svg_link,
     'linked_record_file': linked_record_file}[CASE]()
    print('held: ' + CASE)
finally:
    for sock in SOCKS:
        subprocess.run(['tmux', '-S', sock, 'kill-server'], capture_output=True)
    shutil.rmtree(WORK, ignore_errors=True)
