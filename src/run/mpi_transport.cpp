#include "run/mpi_transport.h"

#include <cstdlib>
#include <cstring>

bool StartedByMpiLauncher() {
  const char* chosen = std::getenv(kTransportVariable);
  if (chosen != nullptr && std::strcmp(chosen, "pvm") == 0) return false;
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

#ifdef VYRANT_HAVE_MPI

#include <mpi.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// How long a waiting receive sleeps between looks for a message [us]: short against the time
// of one ion (a millisecond for boron at 10 keV), long enough to leave the core to the slaves
// (MPI's own blocking receive keeps a core busy while it waits).
constexpr int kPollMicroseconds = 100;
// Longest wait for the sends in flight when the job ends [s].
constexpr double kFinishSeconds = 5.0;

}  // namespace

struct MpiTransport::InFlight {
  std::vector<char> Bytes;
  MPI_Request Request = MPI_REQUEST_NULL;
};

MpiTransport::MpiTransport(int* argc, char*** argv) {
  MPI_Init(argc, argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

MpiTransport::~MpiTransport() { Finish(); }

void MpiTransport::Finish() {
  if (finished_) return;
  finished_ = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFinishSeconds);
  while (!inFlight_.empty() && std::chrono::steady_clock::now() < end) {
    Progress();
    if (!inFlight_.empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(kPollMicroseconds));
    }
  }
  inFlight_.clear();
  MPI_Finalize();
}

MessageWriter& MpiTransport::Begin(int) {
  writer_.Clear();
  return writer_;
}

int MpiTransport::Send(int peer, int tag) {
  Progress();
  auto message = std::make_unique<InFlight>();
  if (!spare_.empty()) {
    message->Bytes.swap(spare_.back());
    spare_.pop_back();
  }
  message->Bytes.swap(writer_.Data());
  sentBytes_ = static_cast<int>(message->Bytes.size());
  // Sent without waiting for the peer's receive: a master that sends an update while the slave
  // sends its next report would otherwise wait for each other.
  const int result = MPI_Isend(message->Bytes.data(), sentBytes_, MPI_BYTE, peer, tag,
                               MPI_COMM_WORLD, &message->Request);
  inFlight_.push_back(std::move(message));
  return result == MPI_SUCCESS ? 0 : -1;
}

void MpiTransport::Progress() {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    int done = 0;
    MPI_Test(&(*it)->Request, &done, MPI_STATUS_IGNORE);
    if (!done) {
      ++it;
      continue;
    }
    (*it)->Bytes.clear();
    spare_.push_back(std::move((*it)->Bytes));
    it = inFlight_.erase(it);
  }
}

int MpiTransport::Receive(double seconds, Envelope* got) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    Progress();
    int waiting = 0;
    MPI_Status status;
    if (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status) !=
        MPI_SUCCESS) {
      return -1;
    }
    if (waiting) {
      int bytes = 0;
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      received_.resize(static_cast<std::size_t>(bytes));
      if (MPI_Recv(received_.data(), bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG,
                   MPI_COMM_WORLD, MPI_STATUS_IGNORE) != MPI_SUCCESS) {
        return -1;
      }
      reader_.Reset(&received_);
      got->Sender = status.MPI_SOURCE;
      got->Tag = status.MPI_TAG;
      got->Bytes = bytes;
      got->Notice = false;
      return 1;
    }
    if (seconds >= 0.0 && std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(kPollMicroseconds));
  }
}

#endif
