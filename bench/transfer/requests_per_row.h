#pragma once

namespace tarv::bench {

// Under the current protocol, the requests each kind of row costs, counted from the emulated
// drive's log (an open /s/1 link, one with a code, a fetched /share/link row, open and
// locked), with the path of each, and the rows a second a real drive's allowance of about 4
// requests a second per account leaves. rows is how many rows of each kind are run. Returns
// false when a row failed or an /s/1 kind took more than its bound (2 open, 3 with a code).
bool printRequestsPerRow(int rows);

}  // namespace tarv::bench
