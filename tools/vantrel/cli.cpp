/*
 * Parses the vantrel command line and runs one command. Run handles tool-wide help and version,
 * then matches the first argument against AllCommands, which joins the fixed table here with the
 * thumbnail and preview commands defined elsewhere. RunCommand prints per-command help, hands
 * commands with their own parser to it, or checks options and argument counts before calling the
 * command's run function. Extract and Info keep a StderrReports alive while parsing, so every
 * report is printed and counted, and Finish adds a generic line only when a failure went
 * unexplained.
 */
#include "tools/vantrel/cli.h"

#include <cstring>

#include "core/extract.h"
#include "core/report.h"
#include "core/version.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "tools/vantrel/commands.h"
#include "tools/vantrel/json.h"

namespace vantrel::cli {
namespace {

// Used as a printf format: %s takes CommandList(), and %%08X prints as a literal %08X in the help
// text.
const char kToolHelp[] =
    "Usage: vantrel COMMAND [ARGS]\n"
    "Thumbnails from the previews that digital cameras store inside their raw files.\n"
    "\n"
    "Commands:\n"
    "%s"
    "\n"
    "Options:\n"
    "  -h, --help     show this help (or COMMAND --help for a command's)\n"
    "  --version      show the version\n"
    "\n"
    "extract, info and thumbnail --canvas print errors as 'vantrel: error 0x%%08X: MESSAGE'\n"
    "and send them to syslog; thumbnail and preview print 'vantrel: MESSAGE' on stderr only.\n";

// The thumbnail file is written beside OUT and put in its place only when whole: a failure
// leaves an OUT that existed as it was, and makes none.
int Extract(const std::vector<std::string>& args, Console console) {
  const char* raw = args[0].c_str();
  const std::string& out = args[1];
  ParseState state;
  StderrReports reports(console);
  platform::OutputFile file;
  std::string error;
  HResult hr;
  // On success the extraction writes into the temporary file; OUT itself is touched only by
  // Commit.
  if (file.Create(out, error)) {
    hr = ExtractThumbnail(state, raw, file.tempPath().c_str());
  } else {
    // The same reports as when the thumbnail file itself cannot be created.
    hr = ParseRawFile(state, raw);
    if (Succeeded(hr)) hr = WriteThumbnailFile(state, [] { return nullptr; });
  }
  // Finish prints the bare failure code only when no report was printed during the run.
  if (Failed(hr)) {
    reports.Finish(hr);
    return kExitFailure;
  }
  // Commit puts the finished temporary file in OUT's place, and runs only after extraction
  // succeeded.
  if (!file.Commit(error)) {
    std::fprintf(console.err, "vantrel: cannot write %s: %s\n", out.c_str(), error.c_str());
    return kExitFailure;
  }
  return kExitOk;
}

int Info(const std::vector<std::string>& args, Console console) {
  ParseState state;
  StderrReports reports(console);
  const HResult hr = ParseRawFile(state, args[0].c_str());
  // The raw file is reopened through a byte source for the preview finder; if that open fails,
  // found stays default-constructed and the JSON still prints.
  CloseRawFile(state);
  previews::Description found;
  std::string error;
  if (auto source = platform::OpenFileSource(args[0].c_str(), error))
    found = previews::FindPreviews(*source).description;
  const std::string json = InfoJson(hr, state, WriterName(ChooseWriter(state)), found);
  std::fprintf(console.out, "%s\n", json.c_str());
  // The JSON is printed whatever hr is; only the exit status and the stderr reports differ on
  // failure.
  if (Succeeded(hr)) return kExitOk;
  reports.Finish(hr);
  return kExitFailure;
}

// Both entries leave parse null, so RunCommand rejects any option and enforces exactly 2 or 1
// positional arguments.
const Command kCommands[] = {
    {"extract", "RAW OUT", "write the thumbnail file of RAW (a JPEG or a PPM/PGM) to OUT",
     "Runs the extraction on RAW and writes the thumbnail file to OUT, a stored JPEG as the\n"
     "camera wrote it or a PPM/PGM made from bare preview pixels. OUT is replaced only when\n"
     "the new file is whole: on failure an OUT that existed is left as it was.\n",
     nullptr, 2, 2, Extract},
    {"info", "RAW", "print what the parsers find in RAW, as one JSON object",
     "Recognises RAW and runs its container parser without writing a thumbnail, then prints\n"
     "one JSON object: status, make, model, thumbHead, thumbOffset, thumbLength, rotation,\n"
     "thumbWidth, thumbHeight, planarRgb, byteOrder, foveonVersion, rowPadding and writer;\n"
     "then what the preview finder sees: orientation (1 to 8), previews (each with offset,\n"
     "length, width, height, encoding and where, in the order found) and chosen (the index of\n"
     "the preview that a 256 x 256 box takes, or null).\n",
     nullptr, 1, 1, Info},
};

// The commands of this build, in the order of the command list.
std::vector<const Command*> AllCommands() {
  std::vector<const Command*> commands;
  for (const Command& command : kCommands) commands.push_back(&command);
  // The thumbnail command is listed only when this build provides it; preview is always last.
  if (const Command* thumbnail = ThumbnailCommand()) commands.push_back(thumbnail);
  commands.push_back(PreviewCommand());
  return commands;
}

std::string CommandList() {
  std::string list;
  for (const Command* entry : AllCommands()) {
    const Command& command = *entry;
    // snprintf truncates a name-plus-summary line longer than 159 characters instead of
    // overflowing.
    char line[160];
    std::snprintf(line, sizeof line, "  %-10s %s\n", command.name, command.summary);
    list += line;
  }
  return list;
}

void PrintCommandHelp(const Command& command, std::FILE* stream) {
  // The options text and its trailing space appear only when present, e.g. "Usage: vantrel extract
  // RAW OUT" for a command without options.
  std::fprintf(stream, "Usage: vantrel %s %s%s%s\n%s", command.name,
               command.options != nullptr ? command.options : "",
               command.options != nullptr ? " " : "", command.arguments, command.description);
}

int UsageError(Console console, const char* what, const Command* command) {
  std::fprintf(console.err, "vantrel: %s\n", what);
  if (command != nullptr) {
    PrintCommandHelp(*command, console.err);
  } else {
    std::fprintf(console.err, "Try 'vantrel --help'.\n");
  }
  return kExitUsage;
}

int RunCommand(const Command& command, const std::vector<std::string>& args, Console console) {
  // Help wins wherever it appears, so "extract a.cr2 --help" prints help rather than running.
  for (const std::string& arg : args) {
    if (arg == "-h" || arg == "--help") {
      PrintCommandHelp(command, console.out);
      return kExitOk;
    }
  }
  if (command.parse != nullptr) return command.parse(command, args, console);
  std::vector<std::string> positional;
  for (const std::string& arg : args) {
    // A lone "-" has size 1 and passes as a positional argument; any longer word starting with '-'
    // is an unknown option.
    if (arg.size() > 1 && arg[0] == '-') {
      return UsageError(console, ("unknown option '" + arg + "'").c_str(), &command);
    }
    positional.push_back(arg);
  }
  if (positional.size() < command.minArgs || positional.size() > command.maxArgs)
    return UsageError(console, "wrong number of arguments", &command);
  return command.run(positional, console);
}

}  // namespace

StderrReports::StderrReports(Console console) : console_(console), scope_(this, true) {}

// count_ records that this failure was explained, so Finish stays silent.
void StderrReports::OnReport(HResult code, const char* message) {
  std::fprintf(console_.err, "vantrel: error 0x%08X: %s\n", static_cast<unsigned>(code), message);
  ++count_;
}

void StderrReports::Finish(HResult hr) {
  if (count_ == 0) PrintUnreportedFailure(console_, hr);
}

void PrintUnreportedFailure(Console console, HResult hr) {
  std::fprintf(console.err, "vantrel: failed: 0x%08X\n", static_cast<unsigned>(hr));
}

int CommandUsageError(const Command& command, Console console, const std::string& what) {
  return UsageError(console, what.c_str(), &command);
}

int Run(const std::vector<std::string>& args, Console console) {
  // args holds only the words after the program name, so args[0] is the command.
  if (args.empty()) return UsageError(console, "no command given", nullptr);
  const std::string& first = args[0];
  if (first == "-h" || first == "--help" || first == "help") {
    std::fprintf(console.out, kToolHelp, CommandList().c_str());
    return kExitOk;
  }
  if (first == "--version") {
    std::fprintf(console.out, "vantrel %s\n", kVersionText);
    return kExitOk;
  }
  for (const Command* command : AllCommands()) {
    if (first == command->name)
      return RunCommand(*command, std::vector<std::string>(args.begin() + 1, args.end()), console);
  }
  return UsageError(console, ("unknown command '" + first + "'").c_str(), nullptr);
}

}  // namespace vantrel::cli
