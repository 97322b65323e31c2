# Record files, redo logs and journals read and written by their bytes, as
# docs/file-format.md lays them out: an account of the collection that does
# not go through the store.
import os, struct, sys

M64 = (1 << 64) - 1
SECTOR = 4096


def h64(data, h=0x6A09E667F3BCC908):
    n = len(data)
    i = 0
    while i + 8 <= n:
        w = struct.unpack_from('<Q', data, i)[0]
        h = ((h ^ w) * 0x9E3779B97F4A7C15) & M64
        h ^= h >> 31
        i += 8
    w = int.from_bytes(data[i:] + b'\0' * (8 - (n - i)), 'little') if n > i else 0
    h = ((h ^ w ^ ((n - i) << 56)) * 0x9E3779B97F4A7C15) & M64
    return h ^ (h >> 29)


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
            ops.append((kind, pos, rec))
        files.append((name, blen, bsum, rl, cnt, ctr, ops))
    return files


def effective(d):
    """Each record file of d as the next program will see it: its bytes plus
    the changes the log holds for it when the file is the one the log starts
    from. Returns {name: list of records}."""
    state = {}
    for f in os.listdir(d):
        if f.endswith('.DAT') and os.path.isfile(os.path.join(d, f)):
            state[f] = records(open(os.path.join(d, f), 'rb').read())[1]
    for kind, payload in read_log(d):
        if kind != 1:
            continue
        for name, blen, bsum, rl, cnt, ctr, ops in parse_changes(payload):
            recs = state.setdefault(name, [])
            for k, pos, rec in ops:
                if k == 1:
                    recs.insert(pos, rec)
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
    return p


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'make':
        make_collection(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else None)
    elif cmd == 'count':  # cards of 91BTOPP.DAT as the next program sees them
        print(cards_held(effective(sys.argv[2])['91BTOPP.DAT']))
    elif cmd == 'disk-count':  # the same from the file alone
        print(cards_held(records(open(sys.argv[2] + '/91BTOPP.DAT', 'rb').read())[1]))
    elif cmd == 'entries':
        print(len(read_log(sys.argv[2])))
