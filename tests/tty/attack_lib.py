# Record files, redo logs and journals read and written by their bytes, as
# docs/file-format.md lays them out: an account of the collection that does
# not go through the store.
import os, struct, sys

M64 = (1 << 64) - 1
SECTOR = 4096


def h64(data, h=0x6A09E667F3BCC908):
    n = len(data)
    i = n // 8 * 8
    for w in struct.unpack_from('<%dQ' % (n // 8), data):
        h = ((h ^ w) * 0x9E3779B97F4A7C15) & M64
        h ^= h >> 31
    w = int.from_bytes(data[i:] + b'\0' * (8 - (n - i)), 'little') if n > i else 0
    h = ((h ^ w ^ ((n - i) << 56)) * 0x9E3779B97F4A7C15) & M64
    return h ^ (h >> 29)


def sector_seed(i):
    z = (i + 0x9E3779B97F4A7C15) & M64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
    return z ^ (z >> 31) ^ 0x6A09E667F3BCC908


def sectors_sum(data, length=None):
    """The sector sum of data[:length]: one h64 per 4 KiB sector, seeded by its number, added up."""
    length = len(data) if length is None else length
    return sum(h64(data[a:min(a + SECTOR, length)], sector_seed(a // SECTOR)) for a in range(0, length, SECTOR)) & M64


def ident(data, kind):
    """A file's identity as a log or journal of that kind names it: whole sum (0) or sector sum (1)."""
    return (len(data), sectors_sum(data) if kind == 1 else h64(data))


def record_file(path, key_len, rec_len, records):
    head = struct.pack('<BBBBhii', 0, 1, key_len, 0, rec_len, len(records), len(records))
    with open(path, 'wb') as f:
        f.write(head + (b'\0' * 18 + b''.join(records) if records else b''))


def card(number, ctype, player, mint_qty, price=1.0):
    return (struct.pack('>H', number) + ctype + player.ljust(25).encode() + b'\0' + b' '
            + struct.pack('<fff', price, 0.5, 0.25) + struct.pack('<hhh', mint_qty, 0, 0))


def make_collection(d, ncards=200, complete=None):
    """One maker, one 1991 set of ncards singles (quantity 1 each); with
    complete=q a complete-set card "3A" holding q."""
    os.makedirs(d, exist_ok=True)
    name = b'Topps'.ljust(25) + b'\0'
    s = bytes([91]) + b'BTOPP' + name
    record_file(d + '/FABRV.DAT', 5, 31, [b'BTOPP' + name])
    record_file(d + '/DIRINDEX.DAT', 6, 32, [s])
    cards = [struct.pack('>H', 0) + b'\0\0' + s + b'\0' * 13]
    if complete is not None:
        cards.append(card(0, b'3A', 'set', complete))
    cards += [card(n, b' A', 'player %d' % n, 1) for n in range(1, ncards + 1)]
    record_file(d + '/91BTOPP.DAT', 4, 49, cards)


def records(data):
    """The header fields and the counted records of a record file's bytes."""
    rec_len, count = struct.unpack_from('<hi', data, 4)
    return rec_len, [data[32 + i * rec_len: 32 + (i + 1) * rec_len] for i in range(count)]


def log_sum_kind(d):
    """How the entries of d/VLMREDO.LOG name their files: 1 sector sums (a version 2 header), 0 whole sums."""
    p = os.path.join(d, 'VLMREDO.LOG')
    b = open(p, 'rb').read(40) if os.path.isfile(p) else b''
    return 1 if len(b) == 40 and struct.unpack_from('<IIQ', b, 24) == (2, 0, h64(b[:32])) else 0


def read_log(d):
    """The sound entries of d/VLMREDO.LOG: a list of (kind, payload)."""
    p = os.path.join(d, 'VLMREDO.LOG')
    if not os.path.isfile(p):
        return []
    b = open(p, 'rb').read()
    if len(b) < 24 or b[:8] != b'VLMREDO1' or struct.unpack_from('<Q', b, 16)[0] != h64(b[:16]):
        return []
    salt = b[8:16]
    out = []
    at, seq = SECTOR, 1
    while at + 40 <= len(b):
        e = b[at:at + 40]
        if e[:8] != b'VLMLOGE1' or e[8:16] != salt or struct.unpack_from('<Q', e, 16)[0] != seq:
            break
        kind, plen = struct.unpack_from('<II', e, 24)
        if at + 40 + plen > len(b):
            break
        payload = b[at + 40: at + 40 + plen]
        if struct.unpack_from('<Q', e, 32)[0] != h64(payload, h64(e[:32])):
            break
        out.append((kind, payload))
        seq += 1
        at += (40 + plen + SECTOR - 1) // SECTOR * SECTOR
    return out


def parse_changes(payload):
    """The files an entry changes, and its file actions: (kind, name, from, length, checksum)."""
    files = []
    (n,), at = struct.unpack_from('<I', payload, 0), 4
    for _ in range(n):
        (k,) = struct.unpack_from('<H', payload, at); at += 2
        name = payload[at:at + k].decode('latin-1'); at += k
        blen, bsum, rl, cnt, ctr, nops = struct.unpack_from('<QQHiiI', payload, at); at += 30
        ops = []
        for _ in range(nops):
            kind, pos = struct.unpack_from('<BI', payload, at); at += 5
            rec = None
            if kind in (1, 3):
                rec = payload[at:at + rl]; at += rl
            elif kind == 4:  # many inserts: pos of them, each its final place and record
                rec = []
                for _ in range(pos):
                    (place,) = struct.unpack_from('<I', payload, at)
                    rec.append((place, payload[at + 4:at + 4 + rl])); at += 4 + rl
            ops.append((kind, pos, rec))
        files.append((name, blen, bsum, rl, cnt, ctr, ops))
    actions = []
    (n,) = struct.unpack_from('<I', payload, at); at += 4
    for _ in range(n):
        (kind, k) = struct.unpack_from('<BH', payload, at); at += 3
        name = payload[at:at + k].decode('latin-1'); at += k
        src = None
        if kind == 2:
            (k,) = struct.unpack_from('<H', payload, at); at += 2
            src = payload[at:at + k].decode('latin-1'); at += k
        ln, sm = struct.unpack_from('<QQ', payload, at); at += 16
        actions.append((kind, name, src, ln, sm))
    return files, actions


def outside_sum(data, length, ranges):
    h = 0x243F6A8885A308D3
    at = 0
    for a, b in ranges:
        if a > at:
            h = h64(data[at:a], h)
        at = max(at, b)
    if length > at:
        h = h64(data[at:length], h)
    return h


def rolled_back(d, name):
    """The bytes of d/name once a sound journal that belongs to it is rolled
    back, and the identity its journal promised when the file already has it
    (the checkpoint was done), else None."""
    data = open(os.path.join(d, name), 'rb').read()
    jp = os.path.join(d, name + '-journal')
    if not os.path.isfile(jp) or os.path.islink(jp):
        return data, None
    j = open(jp, 'rb').read()
    if len(j) < 64 or j[:8] != b'VLMJRNL2':
        return data, None
    orig, count, kind, plen, binding, alen, asum, check = struct.unpack_from('<QIIQQQQQ', j, 8)
    if plen > len(j) - 64 or check != h64(j[64:64 + plen], h64(j[:56])) or kind > 1:
        return data, None
    if ident(data, kind) == (alen, asum):
        return data, (kind, alen, asum)
    at, ranges, chunks = 64, [], []
    for _ in range(count):
        off, ln = struct.unpack_from('<QQ', j, at); at += 16
        ranges.append((off, off + ln)); chunks.append(j[at:at + ln]); at += ln
    if kind == 1:
        inside = set(a // SECTOR for r in ranges for a in range(r[0], r[1], SECTOR))
        bound = sum(h64(data[a:min(a + SECTOR, orig)], sector_seed(a // SECTOR))
                    for a in range(0, orig, SECTOR) if a // SECTOR not in inside) & M64
    else:
        bound = outside_sum(data, orig, ranges)
    if len(data) < orig or bound != binding:
        return data, None
    b = bytearray(data[:orig])
    for (off, end), c in zip(ranges, chunks):
        b[off:end] = c
    return bytes(b), None


def is_record_file(name):
    return name.endswith('.DAT') or name in ('PRICEHIS.HIS', 'VLMTRASH.TRS', 'CARDDETL.DTL')

def effective(d):
    """Each record file of d as the next program will see it: its bytes (a
    sound journal that belongs to it rolled back), after the file actions the
    log holds (a file written beside taking its place, a file removed), plus
    the changes the log holds for it when the file is the one they start
    from; a file that has the identity its leftover journal promised has them
    already. A file that is neither is an error (SystemExit). Returns {name:
    list of records}."""
    plans, acts = {}, {}
    sum_kind = log_sum_kind(d)
    for kind, payload in read_log(d):
        files, actions = parse_changes(payload)
        for name, blen, bsum, rl, cnt, ctr, ops in files:
            pl = plans.setdefault(name, {'sections': []})
            if not pl['sections']:
                pl['base'] = (blen, bsum)
            elif pl['base'] != (blen, bsum):
                raise SystemExit('log: entries of %s start from different files' % name)
            pl['sections'].append((cnt, ops))
        for a in actions:
            plans.pop(a[1], None)  # the file before is gone: its history ends
            acts[a[1]] = a
    files = {f: open(os.path.join(d, f), 'rb').read() for f in os.listdir(d)
             if (is_record_file(f) or (f.endswith('-new') and is_record_file(f[:-4])))
             and os.path.isfile(os.path.join(d, f))}
    renamed = set()  # files the log puts in place: the file there before, and its journal, are gone
    for kind, name, src, ln, sm in acts.values():
        at = src if kind == 2 else name
        if at not in files:
            continue
        if (len(files[at]), h64(files[at])) != (ln, sm):
            raise SystemExit('log: %s is not the file its action names' % at)
        if kind == 2:
            files[name] = files.pop(src)
            renamed.add(name)
        else:
            del files[name]
    raw, done = {}, {}
    for f in files:
        if is_record_file(f):
            if f in os.listdir(d) and f not in renamed:
                raw[f], done[f] = rolled_back(d, f)
            else:
                raw[f], done[f] = files[f], None
    state = {f: records(b)[1] for f, b in raw.items()}
    for name, pl in plans.items():
        b = raw.get(name)
        now = ident(b, sum_kind) if b is not None else None
        if not pl['sections']:
            continue
        if now != pl['base']:
            if done.get(name) is not None and ident(b, done[name][0]) == done[name][1:]:
                continue
            raise SystemExit('log: %s is neither the file its changes start from nor the checkpointed one' % name)
        recs = state[name]
        for cnt, ops in pl['sections']:
            for k, pos, rec in ops:
                if k == 1:
                    recs.insert(pos, rec)
                elif k == 4:
                    places = [place for place, _ in rec]
                    if all(places[i] < places[i + 1] for i in range(len(places) - 1)) and places[-1] < len(recs) + len(rec):
                        # Final places in ascending order: one pass, not an insert each.
                        out, old = [None] * (len(recs) + len(rec)), iter(recs)
                        for place, r in rec:
                            out[place] = r
                        recs[:] = [r if r is not None else next(old) for r in out]
                    else:
                        for place, r in rec:
                            recs.insert(place, r)
                elif k == 2:
                    del recs[pos]
                else:
                    recs[pos] = rec
            if len(recs) != cnt:
                raise SystemExit('log entry of %s leaves %d records, says %d' % (name, len(recs), cnt))
    return state


def cards_held(recs):
    """Cards of a card data file: singles plus 2,000 per complete set of 3A."""
    total = 0
    for r in recs[1:]:
        number = struct.unpack_from('>H', r, 0)[0]
        q = struct.unpack_from('<h', r, 43)[0]
        total += q * 2000 if number == 0 and r[2:4] == b'3A' else q
    return total


def entry(salt, seq, kind, payload):
    head = b'VLMLOGE1' + salt + struct.pack('<QII', seq, kind, len(payload))
    e = head + struct.pack('<Q', h64(payload, h64(head))) + payload
    return e + b'\0' * (-len(e) % SECTOR)


def log_header(salt):
    h = b'VLMREDO1' + salt
    return (h + struct.pack('<Q', h64(h))).ljust(SECTOR, b'\0')


def changes_payload(files):
    """files: (name, base bytes, rec_len, count after, counter after, ops)."""
    p = struct.pack('<I', len(files))
    for name, base, rl, cnt, ctr, ops in files:
        nb = name.encode()
        p += struct.pack('<H', len(nb)) + nb + struct.pack('<QQHiiI', len(base), h64(base), rl, cnt, ctr, len(ops))
        for k, pos, rec in ops:
            p += struct.pack('<BI', k, pos) + (rec if rec is not None else b'')
    return p + struct.pack('<I', 0)  # no file actions


def make_sets(d, years, ncards):
    """One maker and a set of ncards singles for each year (quantity 1 each),
    with a complete-set card "3A" holding 2."""
    os.makedirs(d, exist_ok=True)
    name = b'Topps'.ljust(25) + b'\0'
    record_file(d + '/FABRV.DAT', 5, 31, [b'BTOPP' + name])
    index = []
    for y in years:
        s = bytes([y]) + b'BTOPP' + name
        index.append(s)
        cards = [struct.pack('>H', 0) + b'\0\0' + s + b'\0' * 13, card(0, b'3A', 'set', 2)]
        cards += [card(n, b' A', 'player %d' % n, 1) for n in range(1, ncards + 1)]
        record_file(d + '/%02dBTOPP.DAT' % y, 4, 49, cards)
    record_file(d + '/DIRINDEX.DAT', 6, 32, index)


def sound(d, state):
    """Faults of the collection as state shows it: keys out of order, a card
    file without its header record, an indexed set without its file."""
    faults = []
    for name, recs in state.items():
        keyoff, keylen = {'FABRV.DAT': (0, 5), 'DIRINDEX.DAT': (0, 6), 'VLMTRASH.TRS': (0, 14),
                          'PRICEHIS.HIS': (0, HISTORY_KEY), 'CARDDETL.DTL': (0, 10)}.get(name, (0, 4))
        keys = [r[keyoff:keyoff + keylen] for r in recs]
        if any(keys[i] >= keys[i + 1] for i in range(len(keys) - 1)):
            faults.append('%s: keys out of order or twice' % name)
        if name[0].isdigit() and (not recs or recs[0][:4] != b'\0\0\0\0'):
            faults.append('%s: no header record' % name)
    lp = os.path.join(d, 'VLMREDO.LOG')
    if os.path.isfile(lp):
        b = open(lp, 'rb').read()
        head_ok = len(b) >= 24 and b[:8] == b'VLMREDO1' and struct.unpack_from('<Q', b, 16)[0] == h64(b[:16])
        if not head_ok and b[SECTOR:SECTOR + 8] == b'VLMLOGE1':
            faults.append('VLMREDO.LOG: an entry behind a header that is not sound (its commits count for nothing)')
    for r in state.get('DIRINDEX.DAT', []):
        f = '%02d%s.DAT' % (r[0], r[1:6].decode('latin-1').rstrip())
        if f not in state:
            faults.append('DIRINDEX.DAT names %s, which is not there' % f)
    return faults


# The price history, PRICEHIS.HIS: 27-byte records keyed by day (big-endian),
# set, card number, type and kind, as docs/file-format.md lays them out.
HISTORY_KEY, HISTORY_REC = 15, 27


def day_of(y, m, dd):
    """The history's day number of a date: 1 is 1900-01-01."""
    import datetime
    return (datetime.date(y, m, dd) - datetime.date(1900, 1, 1)).days + 1


def history_rec(day, year, abbrev, number, ctype, kind, prices):
    return (struct.pack('>I', day) + bytes([year]) + abbrev + struct.pack('>H', number) + ctype
            + bytes([kind]) + struct.pack('<fff', *prices))


def history_file(path, recs, sort=True):
    """A history file of recs (in key order unless sort is False), written
    straight to path in large pieces, so millions of entries take seconds."""
    if sort:
        recs = sorted(recs, key=lambda r: r[:HISTORY_KEY])
    head = struct.pack('<BBBBhii', 0, 1, HISTORY_KEY, 0, HISTORY_REC, len(recs), len(recs))
    with open(path, 'wb') as f:
        f.write(head + b'\0' * 18)
        for i in range(0, len(recs), 65536):
            f.write(b''.join(recs[i:i + 65536]))


def history_of_cards(recs):
    """{card number: [(day, kind, (mint, near mint, very good)), ...]} of
    history records of one set, in file order."""
    out = {}
    for r in recs:
        day, number, kind = struct.unpack_from('>I', r, 0)[0], struct.unpack_from('>H', r, 10)[0], r[14]
        out.setdefault(number, []).append((day, kind, struct.unpack_from('<fff', r, 15)))
    return out


def card_prices(recs):
    """{card number: (mint, near mint, very good)} of a card data file's
    records, the header record left out."""
    return {struct.unpack_from('>H', r, 0)[0]: struct.unpack_from('<fff', r, 31)
            for r in recs[1:] if r[2:4] == b' A'}


def price_history_faults(prices, hist, base):
    """Faults between a set's prices and its history: a card whose price is
    not its base price without its latest entry holding that price, or a
    card whose latest entry is a price it does not have."""
    faults = []
    for n, p in sorted(prices.items()):
        latest = [e for e in hist.get(n, []) if e[1] == 1]
        if latest and latest[-1][2] != p:
            faults.append('card %d has %s, its latest history entry %s' % (n, p, latest[-1][2]))
        elif not latest and p != base.get(n, p):
            faults.append('card %d has %s without a history entry' % (n, p))
    for n in hist:
        if n not in prices:
            faults.append('history entries of card %d, which the set lacks' % n)
    return faults


def priced_sets(d, years, ncards, guides, every=1):
    """make_sets, then a history of guides price guides 30 days apart for
    every every-th card of each set (a "before" entry and one entry per guide,
    Mint rising by 1 each time), the file written in key order as it goes;
    those cards carry the last guide's Mint price. Returns the entry count."""
    make_sets(d, years, ncards)
    first = day_of(2020, 1, 1)
    head = struct.pack('<BBBBhii', 0, 1, HISTORY_KEY, 0, HISTORY_REC, 0, 0) + b'\0' * 18
    count = 0
    with open(d + '/PRICEHIS.HIS', 'wb') as f:
        f.write(head)
        for g in range(guides):
            chunk = []
            for y in sorted(years):
                for n in range(every, ncards + 1, every):
                    if g == 0:
                        chunk.append(history_rec(first, y, b'BTOPP', n, b' A', 0, (1.0, 0.5, 0.25)))
                    chunk.append(history_rec(first + 30 * g, y, b'BTOPP', n, b' A', 1, (2.0 + g, 0.5, 0.25)))
            f.write(b''.join(chunk))
            count += len(chunk)
    with open(d + '/PRICEHIS.HIS', 'r+b') as f:
        f.seek(6)
        f.write(struct.pack('<ii', count, count))
    for y in years:
        path = d + '/%02dBTOPP.DAT' % y
        recs = records(open(path, 'rb').read())[1]
        out = recs[:2] + [r[:31] + struct.pack('<f', 1.0 + guides) + r[35:]
                          if struct.unpack_from('>H', r, 0)[0] % every == 0 else r for r in recs[2:]]
        record_file(path, 4, 49, out)
    return count


def price_change_faults(before, after, set_file='91BTOPP.DAT'):
    """Compares two states of a collection (as effective() gives them) across
    changes of book prices of one set. Every entry of the set's history
    before is still there; a card whose prices changed has new entries of
    one day: its new prices (kind 1) and, when it had no history, its old
    ones (kind 0); a card whose prices did not change has none. Returns (faults, {card number: new Mint
    price})."""
    def cards(state):
        return {r[:4]: r[31:43] for r in state[set_file][1:]}
    old_p, new_p = cards(before), cards(after)
    setkey = bytes([int(set_file[:-9])]) + set_file[-9:-4].encode()
    old_h = [r for r in before.get('PRICEHIS.HIS', []) if r[4:10] == setkey]
    new_h = [r for r in after.get('PRICEHIS.HIS', []) if r[4:10] == setkey]
    faults = []
    seen = set(new_h)
    lost = [r for r in old_h if r not in seen]
    if lost:
        faults.append('%d history entries lost' % len(lost))
    old_set, had = set(old_h), {r[10:14] for r in old_h}
    mine = {}
    for r in new_h:
        if r not in old_set:
            mine.setdefault(r[10:14], []).append(r)
    changed = {}
    for k, p in new_p.items():
        n = struct.unpack_from('>H', k, 0)[0]
        entries = mine.pop(k, [])
        if k not in old_p:
            faults.append('card %d: not there before' % n)
            continue
        if p == old_p[k]:
            if entries:
                faults.append('card %d: %d history entries without a change of its prices' % (n, len(entries)))
            continue
        changed[n] = round(struct.unpack_from('<f', p, 0)[0], 2)
        kinds = sorted(r[14] for r in entries)
        want = [1] if k in had else [0, 1]
        if kinds != want:
            faults.append('card %d: prices changed, new history entries of kinds %s, not %s' % (n, kinds, want))
        for r in entries:
            if r[15:27] != (p if r[14] == 1 else old_p[k]):
                faults.append('card %d: an entry of kind %d holds %s, the card %s' % (
                    n, r[14], struct.unpack_from('<fff', r, 15), struct.unpack_from('<fff', p, 0)))
        if len({r[:4] for r in entries}) > 1:
            faults.append('card %d: new entries of more than one day' % n)
    for k in mine:
        faults.append('card %d: new history entries of a card the set lacks' % struct.unpack_from('>H', k, 0)[0])
    return faults, changed


def sane_record_file(path, rec_len):
    """Whether path (followed through links) is a regular file whose header
    promises no more records of rec_len bytes than it holds: the readers
    above may then take it whole."""
    if not os.path.isfile(path):
        return False
    b = open(path, 'rb').read(14)
    if len(b) < 14:
        return False
    rl, count = struct.unpack_from('<hi', b, 4)
    return rl == rec_len and 0 <= count and 32 + count * rl <= os.path.getsize(path)


def safe_state(d):
    """effective(d), with a PRICEHIS.HIS that is not a sound record file
    (or a log it cannot read) left out rather than read; None when the
    collection cannot be worked out at all."""
    import shutil, tempfile
    t = tempfile.mkdtemp()
    try:
        for f in os.listdir(d):
            p = os.path.join(d, f)
            if f == 'PRICEHIS.HIS' and not sane_record_file(p, HISTORY_REC):
                continue
            if os.path.isfile(p) and (is_record_file(f) or f == 'VLMREDO.LOG' or f.endswith('-journal')):
                shutil.copyfile(p, os.path.join(t, f))
        try:
            return effective(t)
        except SystemExit:
            return None
    finally:
        shutil.rmtree(t)


def change_verdict(before, d):
    """Lines on a change of prices made in d, whose state before it was
    before: "FAULT ..." for a price changed without its history (or a
    history without its price), then "changed" or "unchanged"."""
    after = safe_state(d)
    if after is None:
        return ['FAULT the collection cannot be worked out']
    if 'PRICEHIS.HIS' in after:
        faults, changed = price_change_faults(before, after)
    else:
        old = {r[:4]: r[31:43] for r in before['91BTOPP.DAT'][1:]}
        changed = [r for r in after['91BTOPP.DAT'][1:] if old.get(r[:4]) != r[31:43]]
        faults = ['a price changed, and PRICEHIS.HIS is not a history file'] if changed else []
    return ['FAULT ' + f for f in faults] + ['changed' if changed else 'unchanged']


# Kills at a chosen system call: strace stops the program at the n-th call
# of one system call and hands it SIGKILL there.
def strace_missing():
    """Why strace cannot kill programs here; None when it can."""
    import shutil, subprocess
    if not shutil.which('strace'):
        return 'strace is missing'
    if subprocess.run(['strace', '-f', '-o', '/dev/null', 'true'], capture_output=True).returncode != 0:
        return 'strace cannot trace here (ptrace refused)'
    return None


def traced_env():
    """The environment of a program run under strace: LeakSanitizer (in a
    sanitizer build) cannot work in a traced program and would fail its end."""
    env = dict(os.environ)
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS', ''), 'detect_leaks=0']))
    return env


def skip_without_strace(case, work):
    """Ends the script with 77 (skipped) when strace cannot run here, its work folder removed."""
    why = strace_missing()
    if why:
        import shutil
        print('SKIP (%s): %s' % (case, why))
        shutil.rmtree(work, ignore_errors=True)
        sys.exit(77)


def killed_at(cmd, syscall, n, timeout=120):
    """cmd (a list) killed by SIGKILL at the n-th call of syscall: True when
    the kill came, False when the run ended before that call, None when it
    did not end within timeout seconds."""
    import signal, subprocess
    run = ['strace', '-f', '-o', '/dev/null', '-e', 'trace=' + syscall,
           '-e', 'inject=%s:signal=KILL:when=%d' % (syscall, n)] + list(cmd)
    try:
        r = subprocess.run(run, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, env=traced_env())
    except subprocess.TimeoutExpired:
        return None
    return r.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)


def syscall_counts(cmd, syscalls):
    """{system call: how often cmd (a list) makes it}, from one run under strace."""
    import re, subprocess, tempfile
    with tempfile.NamedTemporaryFile('r') as t:
        subprocess.run(['strace', '-f', '-qq', '-o', t.name, '-e', 'trace=' + ','.join(syscalls)] + list(cmd),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=traced_env())
        counts = dict.fromkeys(syscalls, 0)
        for line in t:
            m = re.match(r'\d+\s+(\w+)\(', line)
            if m and m.group(1) in counts:
                counts[m.group(1)] += 1
    return counts


def syscall_sequence(cmd, syscalls):
    """The calls of those system calls that cmd (a list) makes, by name in their order, from one run under strace."""
    import re, subprocess, tempfile
    with tempfile.NamedTemporaryFile('r') as t:
        subprocess.run(['strace', '-f', '-qq', '-o', t.name, '-e', 'trace=' + ','.join(syscalls)] + list(cmd),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120, env=traced_env())
        return [m.group(1) for m in (re.match(r'\d+\s+(\w+)\(', line) for line in t) if m and m.group(1) in syscalls]


# A card's details (CARDDETL.DTL, 448-byte records keyed by set, number and
# type) and the trash (VLMTRASH.TRS, 553-byte records keyed by deletion,
# set, number and type), as docs/file-format.md lays them out.
DETAILS_REC, TRASH_REC = 448, 553
TRASH_SET, TRASH_CARD, TRASH_SET_CARD = 1, 2, 3


def details_rec(year, abbrev, number, ctype, printed, full_name):
    """Details of a card: its printed number and full name, no purchase or graded price."""
    r = (bytes([year]) + abbrev + struct.pack('>H', number) + ctype + printed.encode().ljust(16, b'\0')
         + full_name.encode().ljust(96, b'\0') + b'\0' * (48 + 10 + 10 + 30 + 4)
         + struct.pack('<q', -1) + b'\0' * (48 + 160) + struct.pack('<q', -1))
    assert len(r) == DETAILS_REC
    return r


def trash_rec(seq, kind, flags, when, set_rec, card_rec=None, details=None):
    """A record of the trash: set_rec the set's DIRINDEX.DAT record; card_rec
    the card (a card's record) or the card data file's header record (a set's)."""
    number_type = card_rec[:4] if kind != TRASH_SET else b'\0' * 4
    r = (struct.pack('>I', seq) + set_rec[:6] + number_type + bytes([kind, flags]) + struct.pack('<q', when)
         + set_rec + (card_rec or b'\0' * 49) + (details or b'\0' * DETAILS_REC))
    assert len(r) == TRASH_REC
    return r


def deleted_set(seq, when, year, ncards, detailed=()):
    """The trash records of a set of year deleted with its card data file of
    ncards singles (player "gone N"); the cards in detailed with details."""
    s = bytes([year]) + b'BTOPP' + b'Topps'.ljust(25) + b'\0'
    out = [trash_rec(seq, TRASH_SET, 1 | 4, when, s, struct.pack('>H', 0) + b'\0\0' + s + b'\0' * 13)]
    for n in range(1, ncards + 1):
        d = details_rec(year, b'BTOPP', n, b' A', str(n), 'Gone Player %d' % n) if n in detailed else None
        out.append(trash_rec(seq, TRASH_SET_CARD, 2 if d else 0, when, s, card(n, b' A', 'gone %d' % n, 1), d))
    return out


def deleted_card(seq, when, year, number):
    """The trash record of card number (with its details) deleted alone from the set of year."""
    s = bytes([year]) + b'BTOPP' + b'Topps'.ljust(25) + b'\0'
    d = details_rec(year, b'BTOPP', number, b' A', str(number), 'Lone Player %d' % number)
    return trash_rec(seq, TRASH_CARD, 2, when, s, card(number, b' A', 'lone %d' % number, 1), d)


# Collections of the kill and read attacks, and what a change must leave.
def on_disk(d):
    """Every record file of d by its bytes alone, no log or journal looked at."""
    return {f: records(open(os.path.join(d, f), 'rb').read())[1] for f in os.listdir(d)
            if is_record_file(f) and os.path.isfile(os.path.join(d, f))}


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


def guide_collection(d, guide):
    """Ten sets of 3,000 cards, each card with a "before" entry and ten price
    guides 30 days apart from 2020-01-01: 330,000 entries, 8.9 MB, far more
    than the store's read cache of a file (VLM_ATTACK_GUIDES guides instead,
    for a larger history by hand: 80 make 2.43 million entries). The CSV
    guide gives every card a new Mint price."""
    priced_sets(d, GUIDE_SETS, GUIDE_CARDS, int(os.environ.get('VLM_ATTACK_GUIDES', '10')))
    with open(guide, 'w') as f:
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
            new.append(history_rec(day, y, b'BTOPP', n, b' A', 1, struct.unpack_from('<fff', priced, 31)))
        st[name] = recs
    st['PRICEHIS.HIS'] = sorted(st['PRICEHIS.HIS'] + new, key=lambda r: r[:HISTORY_KEY])
    return st


def trash_collection(d, now):
    """Sets 91 to 93 of 2,000 cards (cards 1 and 2 of 91 with details, card 7
    of 91 deleted); the trash holds card 7 of 91 deleted alone with its
    details and set 94 (2,000 cards, 50 with details), both 400 days ago,
    and set 95 (500 cards) an hour ago."""
    make_sets(d, [91, 92, 93], 2000)
    path = os.path.join(d, '91BTOPP.DAT')
    recs = records(open(path, 'rb').read())[1]
    record_file(path, 4, 49, [r for r in recs if r[:4] != struct.pack('>H', 7) + b' A'])
    record_file(os.path.join(d, 'CARDDETL.DTL'), 10, DETAILS_REC,
                  [details_rec(91, b'BTOPP', n, b' A', str(n), 'Kept Player %d' % n) for n in (1, 2)])
    old, recent = now - 400 * 86400, now - 3600
    trash = ([deleted_card(1, old, 91, 7)] + deleted_set(2, old, 94, 2000, range(1, 2000, 40))
             + deleted_set(3, recent, 95, 500))
    record_file(os.path.join(d, 'VLMTRASH.TRS'), 14, TRASH_REC, trash)


def trash_deletion(trash, seq):
    return [r for r in trash if struct.unpack_from('>I', r, 0)[0] == seq]


def undeleted(st, recs):
    """st with what the trash records recs held back in the collection."""
    st = dict(st)
    set_rec = recs[0][24:56]
    details = [r[105:] for r in recs if r[15] & 2 and r[14] != TRASH_SET]
    if recs[0][14] == TRASH_SET:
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


# --- a checklist imported with details ------------------------------------
# vlmtool import of rows in the export's columns, details among them, and
# what it must leave: worked out from the rows and the records before.

CHECKLIST_COLUMNS = ('year', 'abbreviation', 'set_name', 'number', 'type', 'player', 'price_mint',
                     'quantity_mint', 'printed_number', 'full_name', 'team')
# Detail fields a checklist gives: offset and width in a CARDDETL.DTL record.
DETAIL_FIELDS = {'printed_number': (10, 16), 'full_name': (26, 96), 'team': (122, 48)}


def checklist_csv(path, rows):
    """rows (dicts of CHECKLIST_COLUMNS, a missing one empty) as a CSV with
    a header row; a cell with a blank at an end, a comma or a quote quoted."""
    def cell(v):
        v = str(v)
        return '"%s"' % v.replace('"', '""') if v != v.strip() or ',' in v or '"' in v else v
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(','.join(CHECKLIST_COLUMNS) + '\r\n')
        for r in rows:
            f.write(','.join(cell(r.get(c, '')) for c in CHECKLIST_COLUMNS) + '\r\n')


def name26(text):
    return text.encode('latin-1').ljust(25)[:25] + b'\0'


def card_rec(number, ctype, player, prices=(0.0, 0.0, 0.0), qtys=(0, 0, 0)):
    """A card record of class blank: player 25 characters blank-padded."""
    return (struct.pack('>H', number) + ctype + name26(player) + b' ' + struct.pack('<fff', *prices)
            + struct.pack('<hhh', *qtys))


def with_detail(rec, field, text):
    at, width = DETAIL_FIELDS[field]
    return rec[:at] + text.encode('utf-8').ljust(width, b'\0') + rec[at + width:]


def imported(before, rows, day):
    """What the collection before becomes by an import of rows dated day
    (after every entry of its history). Sets are found by year and abbreviation; a new
    one gets its index entry (named by its first row), its abbreviation
    (when FABRV.DAT lacks it, named as the set) and its card data file of
    the header record and its cards in key order. A new card takes the row's
    player, Mint price and quantity (the rest 0) and, when a price is not 0,
    a history entry of kind 1; a card there takes the row's Mint quantity
    and Mint price (when it differs by half a cent or more), and a changed
    price is entered with the card's prices before (kind 0) when its history
    has none yet. A row's detail cells set those details on the card's
    record of CARDDETL.DTL (made blank where there is none), empty ones
    leave them."""
    st = {f: list(r) for f, r in before.items()}
    fab = {r[:5]: r for r in st.get('FABRV.DAT', [])}
    index = {r[:6]: r for r in st.get('DIRINDEX.DAT', [])}
    details = {r[:10]: r for r in st.get('CARDDETL.DTL', [])}
    hist = st.get('PRICEHIS.HIS', [])
    in_history = {r[4:14] for r in hist}
    new_hist = []
    groups = {}  # set key: (set name of its first row, its rows), in the CSV's order
    for r in rows:
        y = int(r['year'])
        key = bytes([y - 1900 if y >= 1900 else y]) + r['abbreviation'].encode()
        groups.setdefault(key, (r['set_name'], []))[1].append(r)
    for key, (set_name, srows) in groups.items():
        def entered(n, ctype, kind, rec):
            new_hist.append(history_rec(day, key[0], key[1:], n, ctype, kind, struct.unpack_from('<fff', rec, 31)))
        fname = '%02d%s.DAT' % (key[0], key[1:].decode())
        if key in index:
            head, cards = st[fname][0], {c[:4]: c for c in st[fname][1:]}
        else:
            index[key] = key + name26(set_name)
            fab.setdefault(key[1:], key[1:] + name26(set_name))
            head, cards = b'\0' * 4 + index[key] + b'\0' * 13, {}
        for r in srows:
            n, ctype = int(r['number']), r.get('type', '').ljust(2).encode()
            k = struct.pack('>H', n) + ctype
            pm, qm = r.get('price_mint', ''), r.get('quantity_mint', '')
            if k not in cards:
                c = card_rec(n, ctype, r.get('player', ''), (float(pm or 0), 0.0, 0.0), (int(qm or 0), 0, 0))
                cards[k] = c
                if struct.unpack_from('<fff', c, 31) != (0.0, 0.0, 0.0):
                    entered(n, ctype, 1, c)
            else:
                was = c = cards[k]
                if pm != '' and abs(struct.unpack_from('<f', c, 31)[0] - float(pm)) >= 0.005:
                    c = c[:31] + struct.pack('<f', float(pm)) + c[35:]
                if qm != '':
                    c = c[:43] + struct.pack('<h', int(qm)) + c[45:]
                cards[k] = c
                if c[31:43] != was[31:43]:
                    if key + k not in in_history:
                        entered(n, ctype, 0, was)
                    entered(n, ctype, 1, c)
            given = [(f, r[f]) for f in DETAIL_FIELDS if r.get(f, '')]
            if given:
                d = details.get(key + k, details_rec(key[0], key[1:], n, ctype, '', ''))
                for f, v in given:
                    d = with_detail(d, f, v)
                details[key + k] = d
        st[fname] = [head] + [cards[k] for k in sorted(cards)]
    st['FABRV.DAT'] = [fab[k] for k in sorted(fab)]
    st['DIRINDEX.DAT'] = [index[k] for k in sorted(index)]
    if details:
        st['CARDDETL.DTL'] = [details[k] for k in sorted(details)]
    if hist or new_hist:
        st['PRICEHIS.HIS'] = sorted(hist + new_hist, key=lambda r: r[:HISTORY_KEY])
    return st


CHECKLIST_TEAMS = ('Houston Astros', 'Montréal Expos', 'Los Angeles Dodgers', 'Toronto Blue Jays', 'Miami Marlins')
CHECKLIST_FIRST = ('José', 'Yordan', 'Andrés', 'Félix', 'Shōta', 'Ronald', 'Iván')
CHECKLIST_LAST = ('Ramírez', 'Álvarez', 'Giménez', 'Suárez', 'Acuña', 'Imanaga', 'Dvořák')


def checklist_row(year, abbrev, set_name, n, ctype='', price='', qty='', printed=None, detailed=True, team=None,
                  full_name=None):
    """A checklist row of card n: a plain player, and (detailed) its printed
    number, its full name with accents and a team."""
    first, last = CHECKLIST_FIRST[n % 7], CHECKLIST_LAST[n * 3 % 7]
    r = {'year': year, 'abbreviation': abbrev, 'set_name': set_name, 'number': n, 'type': ctype,
         'player': 'Player %s %d' % (abbrev, n), 'price_mint': price, 'quantity_mint': qty}
    if detailed:
        r.update(printed_number=printed if printed is not None else '%s%d' % (ctype.strip(), n),
                 full_name=full_name or '%s %s %d' % (first, last, n), team=team or CHECKLIST_TEAMS[n % 5])
    return r


def new_sets_checklist(d, csv_path):
    """An empty folder d, and a checklist of four new sets (two of one maker,
    three makers) with details, prices and quantities; some cards without
    details or price, one set's rows out of card order."""
    os.makedirs(d, exist_ok=True)
    rows = []
    for n in range(1, 61):
        rows.append(checklist_row(2024, 'BTOPP', 'Topps', n, 'US' if n % 10 == 0 else '',
                                  '%d.%02d' % (n % 4, n % 100), str(n % 3), detailed=n % 7 != 3))
    for n in range(1, 41):
        rows.append(checklist_row(2023, 'BTOPP', 'Topps', n, '', '' if n % 5 == 0 else '0.25', '1'))
    for n in [(k * 17) % 50 + 1 for k in range(50)]:  # every card of 1 to 50 once, out of order
        rows.append(checklist_row(2024, 'BBOWM', 'Bowman Chrome', n, 'BC', '12.50', str(n % 2),
                                  printed='BCP-%d' % n))
    for n in range(1, 31):
        rows.append(checklist_row(91, 'FSCOR', 'Score Football', n, 'RC' if n > 25 else '', '0.10', ''))
    checklist_csv(csv_path, rows)
    return rows


THERE_YEARS = list(range(80, 94))
THERE_CARDS = 150


def sets_there(d):
    """Fourteen sets of THERE_CARDS cards (every fifth with a price history),
    cards 1 to 3 of each with details."""
    priced_sets(d, THERE_YEARS, THERE_CARDS, 1, every=5)
    record_file(os.path.join(d, 'CARDDETL.DTL'), 10, DETAILS_REC,
                [with_detail(details_rec(y, b'BTOPP', n, b' A', str(n), 'Held Player %d' % n), 'team', 'Old Team')
                 for y in THERE_YEARS for n in (1, 2, 3)])


def there_checklist(d, csv_path):
    """sets_there(d), and a checklist that changes every set: Mint
    quantities of cards spread over its file, the Mint price of a card with
    history (5) and of one without (6), details changed (1), kept as they
    are (2) and new (4), a new card of another type between cards (20
    "RC") and new cards behind the last; two new sets, one of a maker
    there, one of a new maker."""
    sets_there(d)
    rows = []
    for y in THERE_YEARS:
        def row(n, ctype=' A', **kw):
            return checklist_row(1900 + y, 'BTOPP', 'Topps', n, ctype, **kw)
        rows.append(row(1, team='New Team'))
        rows.append(row(2, printed='2', full_name='Held Player 2', team='Old Team'))
        rows.append(row(3, qty='1', detailed=False))
        rows.append(row(4, qty='5'))
        rows.append(row(5, price='9.75', detailed=False))
        rows.append(row(6, price='3.50', qty='2', detailed=False))
        rows.append(row(20, 'RC', price='4.00', qty='1'))
        for n in (17, 40, 77, 101, THERE_CARDS):
            rows.append(row(n, qty=str(n % 9 + 2), detailed=n % 2 == 0))
        for n in range(THERE_CARDS + 1, THERE_CARDS + 4):
            rows.append(row(n, price='1.25', qty='1'))
    for n in range(1, 31):
        rows.append(checklist_row(2024, 'BTOPP', 'Topps Chrome', n, '', '2.00', '1'))
    for n in range(1, 21):
        rows.append(checklist_row(2023, 'BBOWM', 'Bowman', n, 'BC', '5.00', '', printed='BCP-%d' % n))
    checklist_csv(csv_path, rows)
    return rows


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'make':
        make_collection(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else None)
    elif cmd == 'count':  # cards of 91BTOPP.DAT as the next program sees them
        print(cards_held(effective(sys.argv[2])['91BTOPP.DAT']))
    elif cmd == 'disk-count':  # the same from the file alone
        print(cards_held(records(open(sys.argv[2] + '/91BTOPP.DAT', 'rb').read())[1]))
    elif cmd == 'sets':
        make_sets(sys.argv[2], [int(y) for y in sys.argv[3].split(',')], int(sys.argv[4]))
    elif cmd == 'state':  # every record of every file as the next program sees it
        st = effective(sys.argv[2]) if sys.argv[3] == 'log' else {
            f: records(open(os.path.join(sys.argv[2], f), 'rb').read())[1]
            for f in os.listdir(sys.argv[2]) if is_record_file(f)}
        for f in sound(sys.argv[2], st):
            print('FAULT', f)
        for name in sorted(st):
            print(name, len(st[name]), h64(b''.join(st[name])))
            if name[0].isdigit():
                print(name, 'cards', cards_held(st[name]))
    elif cmd == 'entries':
        print(len(read_log(sys.argv[2])))
    elif cmd == 'quantity':  # Mint quantity of record i of a file: as the next program sees it (log) or on disk
        d, mode, name, i = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
        recs = effective(d)[name] if mode == 'log' else records(open(os.path.join(d, name), 'rb').read())[1]
        print(struct.unpack_from('<h', recs[i], 43)[0])
    elif cmd == 'log':  # the empty log a clean end of the program leaves, its salt eight bytes of one value
        with open(os.path.join(sys.argv[2], 'VLMREDO.LOG'), 'wb') as f:
            f.write(log_header(bytes([int(sys.argv[3], 0)]) * 8))
