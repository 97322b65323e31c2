// The redo log's entry payload: what one commit writes, and how a replay
// reads it back into per-file plans. The layout is written once, in
// docs/file-format.md ("The redo log"); this file is its only codec.
#include "store/db_internal.h"
#include "store/db_io.h"
#include "store/le.h"

namespace {

// Builds the payload by appending to b, with no padding or field tags: the order of the calls in
// db_log_payload is the layout, and db_log_decode must read in the same order and widths.
struct Writer {
    std::vector<uint8_t> b;
    void put(uint64_t v, int n)
    {
        // The offset is taken before the resize, which may move the buffer; n must be at least 1,
        // or b[at] would lie past the end.
        size_t at = b.size();
        b.resize(at + static_cast<size_t>(n));
        le_put(&b[at], v, n);
    }
    void bytes(const void* p, size_t n)
    {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    }
    void name(const std::string& s)
    {
        put(s.size(), 2);
        bytes(s.data(), s.size());
    }
};

// A bounds-checked cursor over bytes it does not own. A failure is sticky: once ok is false, get
// gives 0 and take gives nullptr, so a caller may read several fields and test ok once, before
// using them.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    uint64_t get(int k)
    {
        // at never exceeds n, so the subtraction cannot wrap, while at + k could for a huge k.
        if (!ok || n - at < static_cast<size_t>(k)) {
            ok = false;
            return 0;
        }
        uint64_t v = le_get(p + at, k);
        at += static_cast<size_t>(k);
        return v;
    }
    const uint8_t* take(size_t k)
    {
        if (!ok || n - at < k) {
            ok = false;
            return nullptr;
        }
        const uint8_t* q = p + at;
        at += k;
        return q;
    }
    // A name in the log is a plain file name of its own folder.
    std::string name()
    {
        size_t k = static_cast<size_t>(get(2));
        const uint8_t* q = take(k);
        std::string s = q ? std::string(reinterpret_cast<const char*>(q), k) : std::string();
        if (k >= DB_NAME_SIZE || !db_plain_name(s)) ok = false;
        return s;
    }
};

// The file's name inside its folder (paths into one folder may differ: "x", "./x").
std::string base_name(const std::string& path)
{
    // Relies on db_folder_of returning a leading part of the path itself; decoding puts the log's
    // own prefix in its place.
    return path.substr(db_folder_of(path.c_str()).size());
}

}  // namespace

// The name is joined to a folder prefix and opened as a C string: a slash or dots would lead out
// of the folder, and a zero byte would cut the name short.
bool db_plain_name(const std::string& s)
{
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

// Each slot must still hold its ops and the counters as they stand after them. One insert of a
// 100-byte record into A.DAT, without actions, takes 4 + 7 + 30 + 105 + 4 = 150 bytes.
std::vector<uint8_t> db_log_payload(const std::vector<DbSlot*>& changed, const std::vector<DbFileAction>& actions)
{
    Writer w;
    w.put(changed.size(), 4);
    for (DbSlot* s : changed) {
        w.name(base_name(s->def.name));
        w.put(static_cast<uint64_t>(s->base.length), 8);
        w.put(s->base.sum, 8);
        w.put(static_cast<uint16_t>(s->hdr.record_length), 2);
        w.put(static_cast<uint32_t>(s->hdr.record_count), 4);
        w.put(static_cast<uint32_t>(s->hdr.insert_counter), 4);
        w.put(s->ops.size(), 4);
        // No length is stored for a record: the decoder derives it from the kind, pos and the
        // section's record length.
        for (const auto& op : s->ops) {
            w.put(op.kind, 1);
            w.put(static_cast<uint32_t>(op.pos), 4);
            if (!op.rec.empty()) w.bytes(op.rec.data(), op.rec.size());
        }
    }
    w.put(actions.size(), 4);
    for (const auto& a : actions) {
        w.put(a.kind, 1);
        w.name(base_name(a.to));
        if (a.kind == DB_ACT_RENAME) w.name(base_name(a.from));
        w.put(static_cast<uint64_t>(a.id.length), 8);
        w.put(a.id.sum, 8);
    }
    return w.b;
}

// Called once per entry in log order, adding to the same plans. False may leave part of the entry
// in them.
bool db_log_decode(const uint8_t* p, size_t n, const std::string& prefix, uint8_t kind, DbLogPlans& plans)
{
    Reader r{p, n};
    uint32_t files = static_cast<uint32_t>(r.get(4));
    for (uint32_t i = 0; i < files && r.ok; ++i) {
        std::string name = r.name();
        DbIdentity id;
        id.length = static_cast<long long>(r.get(8));
        id.sum = r.get(8);
        id.kind = kind;
        DbLogSection sec;
        sec.rec_len = static_cast<int16_t>(r.get(2));
        sec.count = static_cast<int32_t>(r.get(4));
        sec.counter = static_cast<int32_t>(r.get(4));
        uint32_t changes = static_cast<uint32_t>(r.get(4));
        if (sec.rec_len <= 0 || id.length < 0) r.ok = false;
        // A wrong, huge count ends at the payload's end, since each change takes at least 5 bytes.
        for (uint32_t k = 0; k < changes && r.ok; ++k) {
            DbOp op;
            op.kind = static_cast<uint8_t>(r.get(1));
            op.pos = static_cast<int32_t>(r.get(4));
            size_t rec_bytes = 0;
            // An insert-many of 3 records of 100 bytes takes 3 * (4 + 100) = 312 bytes; one with
            // pos 0 or less falls through to the last branch and is refused.
            if (op.kind == DB_OP_INSERT || op.kind == DB_OP_UPDATE) rec_bytes = static_cast<size_t>(sec.rec_len);
            else if (op.kind == DB_OP_INSERT_MANY && op.pos > 0)
                rec_bytes = static_cast<size_t>(op.pos) * (4 + static_cast<size_t>(sec.rec_len));
            else if (op.kind != DB_OP_DELETE) r.ok = false;
            if (op.kind != DB_OP_DELETE && r.ok) {
                const uint8_t* rec = rec_bytes ? r.take(rec_bytes) : nullptr;
                if (rec) op.rec.assign(rec, rec + rec_bytes);
                else r.ok = false;
            }
            sec.ops.push_back(std::move(op));
        }
        if (!r.ok) break;
        DbLogPlan& pl = plans[name];
        if (pl.sections.empty()) {
            if (pl.has_action && pl.action.kind == DB_ACT_REMOVE) return false;  // changes to a removed file
            // The first section since the start or the last action sets the base; later ones must
            // name the same, as the file on disk stays unchanged while its changes are only
            // logged.
            pl.base = id;
        } else if (!(id == pl.base)) {
            return false;
        }
        pl.sections.push_back(std::move(sec));
    }
    uint32_t actions = r.ok ? static_cast<uint32_t>(r.get(4)) : 0;
    for (uint32_t i = 0; i < actions && r.ok; ++i) {
        DbFileAction a;
        a.kind = static_cast<uint8_t>(r.get(1));
        std::string to = r.name();
        a.to = prefix + to;
        // The store writes a file beside its place only as NAME-new.
        if (a.kind == DB_ACT_RENAME) {
            a.from = prefix + r.name();
            if (a.from != a.to + "-new") r.ok = false;
        } else if (a.kind != DB_ACT_REMOVE) {
            r.ok = false;
        }
        a.id.length = static_cast<long long>(r.get(8));
        a.id.sum = r.get(8);
        if (!r.ok) break;
        // The file that was there before is gone: its history ends here.
        DbLogPlan& pl = plans[to];
        // Sections from this same entry go too, since changes are decoded before actions.
        pl = DbLogPlan{};
        pl.has_action = true;
        pl.action = a;
    }
    // Bytes left over mean another layout, so they fail the entry as a short one does.
    return r.ok && r.at == r.n;
}
