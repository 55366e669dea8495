// The end of a tool's output: standard output, and the files it writes. Output it could not write (a full
// disk, a closed standard output) is said on standard error with the
// system's reason, and the exit status is then 1. A reader that has gone (a
// broken pipe, as `| head -1` leaves one) ends the output quietly: where
// SIGPIPE is not ignored the signal ends the tool at the write, and where it
// is, the write's EPIPE ends the output with the exit status as it was.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>

// Flushes standard output: true when all written to it is out. Else false,
// from then on, said once ("PROGRAM: cannot write standard output: REASON",
// *status set to 1) or quietly when the reader has gone. The reason is errno
// as the failed write left it: the C library drops the bytes of a write that
// fails, so the flush after a failed printf may have none to fail on.
inline bool flush_standard_output(const char *program, int *status) {
    static bool failed = false;
    if (failed) return false;
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    failed = true;
    const int reason = errno;
    if (reason == EPIPE) return false;
    fprintf(stderr, "%s: cannot write standard output: %s\n", program, reason ? strerror(reason) : "the write failed");
    *status = 1;
    return false;
}

// Closes a file the tool has written (NULL: one it could not open). True
// when every byte is out; else false, after saying "PROGRAM: cannot write
// PATH: REASON". A write that failed before the last leaves the stream's
// error flag, and the reason is errno as the failed call left it (clear errno
// before opening the file).
inline bool close_written_file(FILE *f, const char *program, const char *path) {
    bool ok = f && !ferror(f);
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "%s: cannot write %s: %s\n", program, path, errno ? strerror(errno) : "the write failed");
    return ok;
}
