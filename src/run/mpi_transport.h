#pragma once
// The run's messages over MPI: the ranks of one job, rank 0 the master and ranks 1 .. N slaves
// that serve the whole run. Built when Open MPI (or another MPI) is found (VYRANT_HAVE_MPI);
// PVM stays the default.

#include <deque>
#include <memory>
#include <vector>

#include "run/transport.h"

// Environment variable that chooses the carrier: "pvm" keeps PVM even under an MPI launcher.
constexpr const char* kTransportVariable = "VYRANT_TRANSPORT";

// True when an MPI launcher (mpirun, mpiexec, srun with PMI or PMIx) started this process and
// VYRANT_TRANSPORT does not say "pvm".
bool StartedByMpiLauncher();

#ifdef VYRANT_HAVE_MPI

class MpiTransport : public Transport {
 public:
  // Joins the job (MPI_Init).
  MpiTransport(int* argc, char*** argv);
  // Leaves it (Finish).
  ~MpiTransport() override;
  MpiTransport(const MpiTransport&) = delete;
  MpiTransport& operator=(const MpiTransport&) = delete;

  int Rank() const { return rank_; }
  int Size() const { return size_; }
  // Waits (at most a few seconds) for the sends in flight, then leaves the job (MPI_Finalize).
  void Finish();

  MessageWriter& Begin(int encoding) override;
  int Send(int peer, int tag) override;
  int SentBytes() override { return sentBytes_; }
  int Receive(double seconds, Envelope* got) override;
  MessageReader& Received() override { return reader_; }
  // A rank cannot be ended alone: a lost rank ends the whole job.
  bool Kill(int) override { return false; }
  bool PersistentSlaves() const override { return true; }

 private:
  // Frees the buffers of the sends that have completed.
  void Progress();

  struct InFlight;
  int rank_ = 0;
  int size_ = 1;
  bool finished_ = false;
  ByteWriter writer_;
  ByteReader reader_;
  std::vector<char> received_;
  std::deque<std::unique_ptr<InFlight>> inFlight_;
  std::vector<std::vector<char>> spare_;  // buffers of completed sends, for the next ones
  int sentBytes_ = 0;
};

#endif
