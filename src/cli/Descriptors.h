#pragma once

#include <QString>

namespace tessaron::cli {

// The open-file limit of the process and what a batch needs of it. Every printer's job holds
// a few descriptors (its thread's event wake-up, the link, the firmware file, its own journal
// connection); a batch that would run out of them mid-job must never start that way.

// Raises the soft limit on open files to the hard limit. Returns the soft limit then in
// force; 0 when the system has none we can read.
long raiseOpenFileLimit();
// The soft limit now; 0 when there is none we can read.
long openFileLimit();
// Descriptors the process has open now; -1 when they cannot be counted.
int openDescriptorCount();

// What one job holds at most, by its link and its journal.
struct JobDescriptorNeeds {
    int thread = 1;    // the job thread's event-loop wake-up
    int link = 2;      // the socket (Qt holds it twice), serial port or parallel device
    int firmware = 1;  // the firmware file while it is sent
    int journal = 0;   // SQLite: the database and its write-ahead log, and one for the shared
                       // memory or a rollback journal; PostgreSQL: one socket
    int spare = 1;
    int total() const { return thread + link + firmware + journal + spare; }
};
// The journal's share: "postgresql://..." one socket; a file three; none zero.
int journalDescriptors(const QString& journalLocation);

// How a batch of `printers` fits under `limit` with `openNow` descriptors already in use and
// `reserve` kept free for the batch's own work (its journal connection, the report): all at
// once, or in waves of atOnce jobs; atOnce 0 when not even one job fits.
struct BatchPlan {
    int printers = 0;
    int atOnce = 0;
    long needed = 0;  // descriptors for every job at once, with what is open and the reserve
    long limit = 0;   // the soft limit; 0: none known
    bool waves() const { return atOnce > 0 && atOnce < printers; }
};
BatchPlan planBatch(int printers, int perJob, long limit, int openNow, int reserve);

}  // namespace tessaron::cli
