// The price directory: the folder of DIRINDEX.DAT and the card data files,
// its path (data_path), opening the index, rebuilding it from the card data
// files (Index Disk), and moving to another folder (Change Disk).
#pragma once

// Opens DIRINDEX.DAT into FSET, offering to build it when it is missing.
// 0 when FSET is open afterwards, -1 when not (FSET is then -1).
int price_directory_check();
// Index Disk: rebuilds DIRINDEX.DAT from the card data files and leaves it
// open in FSET.
void reindex_directory();
// Change Disk: asks for a path until an index is open there; returns 0.
int change_disk();
// A message box when the store has set a journal or log aside since the
// last one (the details are printed when the program ends).
void report_set_aside();
