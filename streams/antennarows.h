// The rows of the built-in antenna table, generated at build time
// (scripts/gen_antenna_table.pl) in the order of the committed name list.
#pragma once

struct AntennaRow
{
    short number;
    const char *name;
    const char *description;
};

extern const AntennaRow kAntennaRows[];
extern const int kAntennaRowCount;
