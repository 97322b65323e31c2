// A read-only view of the file system for the record store, to tell what
// the store would do to a folder without doing it. While the view is in
// place, every file is opened on disk for reading only (never through a
// link); what the store writes, makes, renames or removes is kept in memory
// and seen by its later reads, and nothing of it reaches the disk. So the
// store's own recovery (a leftover log replayed, journals rolled back or
// set aside) runs as the next open will run it, and a file's bytes read
// then are the bytes that open will leave. Locks are taken on the files
// themselves, as the store takes them, so a folder that another program
// holds is found in use; the folder's log stays locked until the view ends.
#pragma once

// Puts the view in place of the store's file system; no slot may be open.
void db_inspect_begin();
// Closes every file the view opened, forgets what it kept, and gives the
// store back the file system it had. Harmless when no view is in place.
void db_inspect_end();

struct DbIo;
// The view itself while it is in place (nullptr otherwise), for tests.
DbIo* db_inspect_io();

// What the view made of the file at path, compared with the disk.
enum class DbFate {
    same,     // as on disk (or missing in both)
    changed,  // there in both, with other bytes
    made,     // there in the view only
    removed,  // on disk, gone in the view (removed, or renamed away)
};
DbFate db_inspect_fate(const char* path);
