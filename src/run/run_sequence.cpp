#include "run/run_sequence.h"

#include <pvm3.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "damage/damage3d.h"
#include "input/parameters.h"
#include "results/gnuplot.h"
#include "results/join.h"
#include "run/banner.h"
#include "run/console_output.h"
#include "run/directory_lock.h"
#include "run/host_list.h"
#include "run/interrupt.h"
#include "run/mpi_transport.h"
#include "run/progress.h"
#include "run/pvm_session.h"
#include "run/run_checks.h"
#include "run/simulation.h"
#include "run/slave_loop.h"
#include "run/slave_pool.h"
#include "run/transport.h"
#include "support/fatal.h"
#include "target/target_builder.h"
#include "support/file_output.h"

namespace {

// Status of a run that has nothing to simulate (every dose step empty).
constexpr int kNothingToSimulate = 504;
// Status when no slave could be started, or every slave ended before the simulation was done.
constexpr int kNoSlave = -1;
// Status of a run refused because another run works in the same directory.
constexpr int kDirectoryInUse = 505;
// Status of a run that collected every ion (its results are complete) with fewer slaves than
// the host list asked for in at least one simulation.
constexpr int kFewerSlaves = 506;
// Status of an input refused by --strict for words that look like misspelt keywords.
constexpr int kMisspeltKeywords = 606;
// Status without an input file argument.
constexpr int kNoInputFile = 300;
// Longest wait for the slaves to leave when told to stop, and again after they are killed [s].
constexpr double kSlaveEndSeconds = 3.0;

// Whether `fd` is a terminal that the user reads. The ranks of an MPI job write to the
// launcher's pseudo-terminals wherever the launcher's own output goes (a batch log, mostly): not
// taken as one.
bool UserTerminal(int fd) { return isatty(fd) != 0 && !StartedByMpiLauncher(); }

double WallClockSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec + now.tv_usec * 1e-6;
}

// Where the slaves of each simulation come from, and what the run leaves at its end.
class SlaveSource {
 public:
  virtual ~SlaveSource() = default;
  // The slaves of the next simulation; "# Total slaves started" and where they run are said.
  virtual SlavePool Start() = 0;
  // The slaves of a simulation have been ended (`all`: every one of them).
  virtual void Ended(bool all) = 0;
  // The run is over (or ends on an error): what it started is ended. Safe to call again.
  virtual void Leave() = 0;
};

// PVM: fresh slaves for each simulation on the hosts of "load", in the virtual machine of the
// session.
class PvmSlaves : public SlaveSource {
 public:
  PvmSlaves(const HostList& hosts, std::string task, char** arguments)
      : hosts_(hosts), task_(std::move(task)), arguments_(arguments) {}
  SlavePool Start() override { return StartSlaves(session_, hosts_, task_, arguments_); }
  void Ended(bool all) override {
    if (all) session_.SlavesEnded();
  }
  void Leave() override { session_.Leave(); }

 private:
  PvmSession session_;
  HostList hosts_;
  std::string task_;
  char** arguments_;
};

#ifdef VYRANT_HAVE_MPI
// MPI: ranks 1 .. N of the job serve the whole run; they are told to finish at its end.
class MpiSlaves : public SlaveSource {
 public:
  explicit MpiSlaves(MpiTransport& carrier) : carrier_(carrier) {}
  SlavePool Start() override {
    SlavePool pool(carrier_);
    pool.SetEncoding(PvmDataDefault);
    const int slaves = carrier_.Size() - 1;
    pool.SetRequested(slaves);
    for (int rank = 1; rank <= slaves; ++rank) pool.Add(rank, "MPI rank " + std::to_string(rank));
    std::cout << "# Total slaves started : " << slaves << "\n";
    if (slaves > 0) {
      std::cout << "# Slaves running: ranks 1 to " << slaves << " of the MPI job (" << slaves
                << " of " << slaves << " requested)\n";
    }
    std::cout << std::flush;
    return pool;
  }
  void Ended(bool) override {}
  void Leave() override {
    if (finished_) return;
    finished_ = true;
    for (int rank = 1; rank < carrier_.Size(); ++rank) {
      carrier_.Begin(PvmDataDefault);
      carrier_.Send(rank, kTagFinish);
    }
    carrier_.Finish();
  }

 private:
  MpiTransport& carrier_;
  bool finished_ = false;
};
#endif

// The master's slaves, for the clean-up at exit: a fatal error after the slaves were started
// still ends them and what the run started.
SlaveSource* gSource = nullptr;
SlavePool* gSlaves = nullptr;

void LeaveAtExit() {
  if (gSlaves != nullptr && gSource != nullptr) gSource->Ended(gSlaves->End(kSlaveEndSeconds));
  if (gSource != nullptr) gSource->Leave();
}

// Id of a run started at `start` (wall-clock seconds): its local time, "YYYY-MM-DDTHH:MM:SS".
std::string RunIdOf(double start) {
  const std::time_t t = static_cast<std::time_t>(start);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

void AppendTotalTime(double start, const char* inputFile) {
  std::ostringstream line;
  line << " Elapsed time : " << std::setw(8) << WallClockSeconds() - start << " sec.\t\t"
       << inputFile << "\n";
  MaybeError error = AppendResultFile("Total_time", line.str(), "# Error: main, Can't append to ");
  if (error) Fatal(*error);
}

// The working directory for this run, or the end of the run when another run holds it.
void LockWorkingDirectoryOrEnd() {
  const int holder = LockWorkingDirectory();
  if (holder == 0) return;
  Fatal(kDirectoryInUse,
        "# Error: Another run" +
            (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
            " works in this directory; its Total_time, DDBC.dat and "
            "CrossSectionOrvald_vs_Energy would mix with this run's: start this run in "
            "another directory\n");
}

// What became of one simulation of the run.
struct SimulationOutcome {
  bool ResultsWritten = false;  // at least one ion was collected, and its results written
  bool FewerSlaves = false;     // fewer slaves ran than the host list asked for
};

// Simulation `index` (0-based) of the list with fresh slaves seeded from the master's generator:
// its ions collected, its results written (when at least one ion came), its slaves ended, and
// "# N of M requested slaves ran" on standard error. A run left without slaves ends here.
SimulationOutcome RunSimulation(Simulation& sim, const SimulationRecord& record, int index,
                                SlaveSource& source) {
  sim.BeginSimulation(record, index);
  std::cout << std::flush;
  SlavePool slaves = source.Start();
  if (slaves.Tids().empty()) {
    source.Leave();
    Fatal(kNoSlave, "# Error: StartSlaves, no slave could be started: 0 of " +
                        std::to_string(slaves.Requested()) + " requested slaves ran\n");
  }
  gSlaves = &slaves;
  SendStartMessages(slaves, sim.Random, index, sim.Results.Histograms, sim.Damage.Defects);
  const unsigned nTotal =
      IonsToCollect(sim.Params.NumberOfImplants, sim.Params.WinA, sim.Params.WinB, sim.Params.Dose);
  std::cerr << "##### N_Total = " << nTotal << "\n";

  // With the ion lines on the same terminal, the progress line is drawn again below each one.
  const bool terminal = UserTerminal(STDERR_FILENO);
  ProgressDisplay progress(std::cerr, terminal, nTotal, WallClockSeconds(),
                           terminal && sim.Results.IonLines && UserTerminal(STDOUT_FILENO));
  const CollectEnd end = CollectIons(sim, slaves, nTotal, &progress);
  progress.Finish(sim.Results.IonCounter - 1, WallClockSeconds(), slaves.BytesMoved());
  const int ran = static_cast<int>(slaves.Tids().size());
  std::cerr << "# " << ran << " of " << slaves.Requested() << " requested slaves ran\n";

  // Results of the simulation, then the slaves are ended. Without a single collected ion
  // there is nothing to bin (the 3D histogram would end the run with "RealIons <=0").
  const bool collected = sim.Results.IonCounter > 1;
  sim.Run.EndedEarly = sim.Results.IonCounter - 1 < nTotal;
  if (collected) sim.SaveResults(index + 1);
  source.Ended(slaves.End(kSlaveEndSeconds));
  gSlaves = nullptr;
  if (end == CollectEnd::NoSlaveLeft) {
    source.Leave();
    Fatal(kNoSlave,
          "# Error: CollectIons, every slave has ended before the simulation was "
          "complete: " +
              std::to_string(sim.Results.IonCounter - 1) + " of " + std::to_string(nTotal) +
              " ions collected, " + (collected ? "results written\n" : "no results written\n"));
  }
  return {collected, ran < slaves.Requested()};
}

// The warnings of words of the input that look like misspelt keywords, on standard error; with
// `strict`, the end of the run when there is any.
void ReportMisspeltKeywords(const Simulation& sim, bool strict) {
  for (const std::string& warning : sim.KeywordWarnings) std::cerr << warning;
  if (!strict || sim.KeywordWarnings.empty()) return;
  Fatal(kMisspeltKeywords, "# Error: --strict: " + std::to_string(sim.KeywordWarnings.size()) +
                               " word(s) of " + sim.InputFile +
                               " look like misspelt keywords (see above): correct them, or run "
                               "without --strict to take them as comments\n");
}

// The master's whole run. `given`: where the slaves come from (the other ranks of an MPI job);
// nullptr: PVM, with the slaves "load" names. `strict`: words of the input that look like
// misspelt keywords end the run.
int RunMaster(Simulation& sim, int argc, char** argv, double start, SlaveSource* given,
              bool strict) {
  // Banner; the working directory for this run (the plot-only mode writes no shared file);
  // defaults, input.
  PrintBanner(std::cout);
  const bool plotOnly = argc >= 3 && std::atoi(argv[2]) != 0;
  if (!plotOnly) LockWorkingDirectoryOrEnd();
  sim.SetDefaults();
  sim.ReadInput(argc, argv);
  ReportMisspeltKeywords(sim, strict);
  sim.Run.RunId = RunIdOf(start);

  // Plot-only mode: a non-zero second argument.
  if (plotOnly) {
    MaybeError error = ShowHistograms(sim.OutputDirectory, sim.Simulations, sim.Params, sim.Plots);
    if (error) Fatal(*error);
    return 0;
  }

  // The output directory takes the run's files (found out now, not after the simulations).
  MaybeError outputError =
      CheckOutputDirectory(sim.OutputDirectory, sim.Params.HSTFile, sim.Simulations.Count());
  if (outputError) Fatal(*outputError);

  // Set-up as the master (no tables: the master transports nothing).
  sim.Setup(argc, argv, 0, 1);
  sim.Results.IonLines =
      IonLinesWanted(std::getenv(kIonLinesVariable), UserTerminal(STDOUT_FILENO));

  // Where the slaves run, and what they will need to make the density tables, checked before
  // any daemon or slave starts.
  SlaveSource* source = given;
  std::unique_ptr<PvmSlaves> pvm;
  if (source == nullptr) {
    Result<HostList> hosts =
        ReadHostList("load", static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    if (!hosts.Ok()) Fatal(hosts.Failure());
    if (!hosts.Value().FromFile) std::cout << DefaultHostListNote(hosts.Value()) << std::flush;
    pvm = std::make_unique<PvmSlaves>(hosts.Value(), ExecutablePath(argv[0]), argv + 1);
    source = pvm.get();
  }
  if (MaybeError error = CheckDensitySources(sim.Params.Atoms, sim.Params.Layers)) Fatal(*error);

  if (sim.Simulations.Empty()) {
    Fatal(kNothingToSimulate,
          "# Error: ReadInput, No simulation to run: every dose-split simulation has a Dose of "
          "zero or less\n");
  }

  gSource = source;
  std::atexit(LeaveAtExit);

  // The simulations whose results this run wrote: the first ones of the list, up to an
  // interrupt.
  int index = 0;
  int written = 0;
  bool fewerSlaves = false;
  for (const SimulationRecord& record : sim.Simulations) {
    // An interrupt during the set-up or after a simulation: no more slaves are started.
    if (InterruptFlag != 0) break;
    const SimulationOutcome outcome = RunSimulation(sim, record, index++, *source);
    fewerSlaves = fewerSlaves || outcome.FewerSlaves;
    if (!outcome.ResultsWritten) break;
    ++written;
  }

  // Join the dose-split profiles of this run, then leave PVM (or end the MPI job, whose
  // launcher may kill every rank soon after a scheduler's SIGTERM: the results come first).
  if (MaybeError error = JoinSplitting(sim.OutputDirectory, sim.Simulations, written, sim.Params,
                                       sim.Messages)) {
    Fatal(*error);
  }
  AppendTotalTime(start, argv[1]);
  source->Leave();
  gSource = nullptr;
  if (InterruptFlag != 0) {
    std::cerr << "# Interrupted by signal " << InterruptFlag
              << ": the results hold the ions collected before it\n";
    return InterruptedStatus();
  }
  if (fewerSlaves) {
    std::cerr << "# The results are complete, but fewer slaves ran than \"load\" asks for (status "
              << kFewerSlaves << ")\n";
    return kFewerSlaves;
  }
  return 0;
}

// Status of a program started by an MPI launcher that was built without MPI.
constexpr int kNoMpi = 507;

// The program as one rank of an MPI job: rank 0 the master, the others its slaves for the whole
// run. Slaves leave interrupts to the master (a scheduler's SIGTERM reaches every rank): it
// writes the results collected so far and tells them to finish.
int RunMpiJob(Simulation& sim, int argc, char** argv, double start, bool strict) {
#ifdef VYRANT_HAVE_MPI
  MpiTransport carrier(&argc, &argv);
  if (carrier.Rank() != 0) {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    ServeMaster(sim, argc, argv, carrier, 0);
    carrier.Finish();
    return 0;
  }
  InstallInterruptHandler();
  MpiSlaves slaves(carrier);
  const int status = RunMaster(sim, argc, argv, start, &slaves, strict);
  // Also after the plot-only mode, which starts no slave.
  slaves.Leave();
  return status;
#else
  (void)sim;
  (void)argc;
  (void)argv;
  (void)start;
  (void)strict;
  Fatal(kNoMpi, "# Error: this vyrant was built without MPI, but an MPI launcher started it: "
                "install Open MPI (libopenmpi-dev) and build again, or set VYRANT_TRANSPORT=pvm\n");
#endif
}

}  // namespace

void PrintUsage(std::ostream& os) {
  os << "Usage: vyrant [--strict] INPUT_FILE [PLOT_ONLY]\n"
        "       vyrant --help | -h | --version\n"
        "\n"
        "Monte Carlo simulation of ion implantation into crystalline targets (binary collision\n"
        "approximation), run as a master with slave processes under PVM 3.\n"
        "\n"
        "  INPUT_FILE  keyword input file describing the ion, the target and the simulations\n"
        "  PLOT_ONLY   a non-zero number: show the final profiles of an earlier run of\n"
        "              INPUT_FILE with gnuplot instead of simulating\n"
        "  --strict    refuse an input with words that look like misspelt keywords (warned\n"
        "              about on standard error, such as \"Energy\" for ENERGY), before any\n"
        "              PVM daemon or slave starts (status 606)\n"
        "\n"
        "The master reads the host list \"load\" in the working directory: pairs of host name\n"
        "and number of slave processes, for example \"localhost 2\" (at most 99 slaves);\n"
        "without it, one slave per core runs on localhost. It uses the PVM daemon that\n"
        "answers, or starts one of its own (and halts it at the end).\n"
        "The slaves work in the master's working directory with its TABLES3DDIR and EDTDIR.\n"
        "\n"
        "Results go to the directory \"D\" followed by the file name of INPUT_FILE, in the\n"
        "working directory (profiles, Parameters.out, Target.damage3D.bin, ...). The files\n"
        "Total_time, DDBC.dat and CrossSectionOrvald_vs_Energy in the working directory are\n"
        "appended to by every run: one run at a time per working directory.\n"
        "\n"
        "Environment:\n"
        "  TABLES3DDIR     directory prefix of the physics tables (scattering, stopping, local\n"
        "                  inelastic, screening), generated on first use; end it with \"/\";\n"
        "                  \"./\" when unset\n"
        "  EDTDIR          directory prefix of the electron density files (N01.den ...); \"./\"\n"
        "                  when unset\n"
        "  PVM_ALLOW_ROOT  must be set for PVM to run as root\n"
        "  VYRANT_TRANSPORT\n"
        "                  \"pvm\" keeps PVM when an MPI launcher (mpirun, srun) started the\n"
        "                  program, which otherwise runs as an MPI job: rank 0 the master,\n"
        "                  the other ranks its slaves (no \"load\")\n"
        "  VYRANT_ION_LINES\n"
        "                  \"off\" (or \"0\"): no line per ion on standard output; \"on\": a line\n"
        "                  per ion even when standard output is not a terminal (unset: lines\n"
        "                  only on a terminal); the progress line on standard error remains\n"
        "\n"
        "Ctrl-C (SIGINT), SIGTERM or SIGHUP end the run early: the simulation in progress is\n"
        "saved with the ions collected so far, and the status is 128 plus the signal number\n"
        "(130, 143, 129). A second signal ends the program at once.\n";
}

int RunProgram(int argc, char** argv) {
  const bool slave = StartedByPvm();
  // "--strict" before the input file; the rest of the command line (which the slaves get) as
  // without it.
  std::vector<char*> args(argv, argv + argc);
  const bool strict = !slave && args.size() >= 2 && std::strcmp(args[1], "--strict") == 0;
  if (strict) args.erase(args.begin() + 1);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();

  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(std::cout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "vyrant " << VYRANT_VERSION << "\n";
    return 0;
  }
  if (argc < 2 && !slave) {
    std::cerr << "# Error, I do not known the name of input file.\n\n";
    PrintUsage(std::cerr);
    return kNoInputFile;
  }

  // Terminal control sequences only on a terminal: never in the slaves' output (which PVM
  // relays to the master), nor in the master's output to a file or a pipe, nor from the ranks
  // of an MPI job.
  std::optional<ControlSequencesOff> plainOut, plainErr;
  if (slave || !UserTerminal(STDOUT_FILENO)) plainOut.emplace(std::cout);
  if (slave || !UserTerminal(STDERR_FILENO)) plainErr.emplace(std::cerr);

  // A file-size limit (ulimit -f) would end the process with SIGXFSZ at the first write past
  // it, without a word and leaving its temporary file: ignored, the write fails with EFBIG
  // instead and is reported as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);

  // The run object, on the heap: its histograms, damage grid and target are large.
  const auto sim = std::make_unique<Simulation>();
  const double start = WallClockSeconds();
  if (StartedByMpiLauncher()) return RunMpiJob(*sim, argc, argv, start, strict);
  // Slaves end when the master tells them to stop and leave interrupts to the master.
  if (slave) RunSlave(*sim, argc, argv);
  InstallInterruptHandler();
  return RunMaster(*sim, argc, argv, start, nullptr, strict);
}
