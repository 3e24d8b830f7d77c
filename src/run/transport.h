#pragma once
// What carries the run's messages between the master and its slaves: PVM (the default: slaves
// started on the hosts of "load", fresh ones for each simulation) or MPI (the ranks of the job,
// rank 0 the master, the others slaves for the whole run). The master's and the slaves' loops
// see only this: messages of the protocol (pvm_protocol.h) sent by tag to a peer and received
// from whoever sends first, and notices of the carrier itself.

#include "run/wire_format.h"

// What came with a received message.
struct Envelope {
  int Sender = 0;
  int Tag = 0;
  int Bytes = 0;
  bool Notice = false;  // from the carrier itself (PVM's daemon: a task ended, a host was lost)
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts the next message to send, in `encoding` (PvmDataDefault or PvmDataRaw; MPI sends
  // the bytes as they are), and returns where its items go.
  virtual MessageWriter& Begin(int encoding) = 0;
  // Sends the message begun to `peer` with `tag`; negative on failure. A send does not wait
  // for the peer to receive it, so that master and slave never wait on each other's sends.
  virtual int Send(int peer, int tag) = 0;
  // Size of the last message sent [bytes].
  virtual int SentBytes() = 0;
  // Waits for the next message (for ever when `seconds` is negative, else at most that long):
  // 1 when one came (its envelope in `got`, its items then read from Received()), 0 when none
  // came in time, negative when the carrier is lost.
  virtual int Receive(double seconds, Envelope* got) = 0;
  virtual MessageReader& Received() = 0;
  // Ends a peer that did not stop when told to (PVM: SIGKILL through its daemon); false when
  // the carrier cannot.
  virtual bool Kill(int peer) = 0;
  // Whether a slave serves the whole run (MPI) rather than one simulation (PVM): told to stop,
  // it answers kTagStopped and waits for the next start message or kTagFinish.
  virtual bool PersistentSlaves() const = 0;
};

// PVM's messages: the active send and receive buffers of libpvm, its daemon's notices.
class PvmTransport : public Transport {
 public:
  MessageWriter& Begin(int encoding) override;
  int Send(int peer, int tag) override;
  int SentBytes() override;
  int Receive(double seconds, Envelope* got) override;
  MessageReader& Received() override { return reader_; }
  bool Kill(int peer) override;
  bool PersistentSlaves() const override { return false; }

 private:
  PvmWriter writer_;
  PvmReader reader_;
};
