// zelfs: look into a folder or a zip archive exactly as a host of zelFSBase sees it.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host.h"
#include "verbs.h"
#include "zelFSBase.h"

namespace zelfs_tool {
namespace {

constexpr const char* kFsHelp =
    "a folder or an archive (zip, 7z, ISO 9660, PAK, WAD, GRP, HOG, MVL, SLB)";

// One row per verb: its name, what it does, the arguments it takes, and what runs it.
struct Verb {
  const char* name;
  const char* summary;
  void (*define)(CLI::App& verb, Arguments& args);
  int (*run)(const Arguments& args);
};

// Layers: each --over PATH is laid over FS, the first on top (an option, not a separator
// inside FS, so that any path of any system can be given).
void Over(CLI::App& verb, Arguments& args) {
  verb.add_option("--over", args.over,
                  "a folder or an archive laid over FS: a name is read from the first that "
                  "has it (repeat it; the first is on top)")
      ->expected(1)
      ->allow_extra_args(false);
}

void FsAndNames(CLI::App& verb, Arguments& args) {
  verb.add_option("FS", args.fs, kFsHelp)->required();
  verb.add_option("NAME", args.names, "names inside FS ('/' separates folders)")->required();
}

void FsAndName(CLI::App& verb, Arguments& args) {
  verb.add_option("FS", args.fs, kFsHelp)->required();
  verb.add_option("NAME", args.name, "a name inside FS")->required();
}

const Verb kVerbs[] = {
    {"cat", "Write the bytes of files to standard output",
     [](CLI::App& verb, Arguments& args) {
       FsAndNames(verb, args);
       Over(verb, args);
     },
     RunCat},
    {"cp", "Copy one file out of FS to DEST (missing parent folders are made)",
     [](CLI::App& verb, Arguments& args) {
       FsAndName(verb, args);
       verb.add_option("DEST", args.dest,
                       "the copy's path, or an existing folder to copy into under NAME's last "
                       "part")
           ->required();
       verb.add_option("DEST_NAME", args.dest_name,
                       "with it, DEST is a folder (made when missing) and this the copy's name "
                       "in it");
     },
     RunCp},
    {"sum", "Print the CRC-32, size and name of each file",
     [](CLI::App& verb, Arguments& args) {
       FsAndNames(verb, args);
       Over(verb, args);
     },
     RunSum},
    {"stat", "Show what a name is (file or folder), its size and time; opens nothing",
     [](CLI::App& verb, Arguments& args) {
       FsAndName(verb, args);
       Over(verb, args);
     },
     RunStat},
    {"ls", "List a folder's names, sorted (folders end in '/')",
     [](CLI::App& verb, Arguments& args) {
       verb.add_option("FS", args.fs, kFsHelp)->required();
       verb.add_option("FOLDER", args.folder, "a folder inside FS (default: its root)");
       verb.add_flag("-l", args.long_form, "each name's kind, size and time (UTC)");
       verb.add_flag("-R", args.recursive, "every folder below too, as paths");
       Over(verb, args);
     },
     RunLs},
    {"mkdir", "Create one directory (its parent must exist)",
     [](CLI::App& verb, Arguments& args) {
       verb.add_option("PATH", args.path, "the directory to create")->required();
     },
     RunMkdir},
    {"demo", "Compare a folder's files with an archive's (default: the bundled sample)",
     [](CLI::App& verb, Arguments& args) {
       verb.add_option("FOLDER_AND_ARCHIVE", args.demo,
                       "a folder and an archive: each file of the folder against the archive's "
                       "entry of its name")
           ->expected(0, 2);
     },
     RunDemo},
};

constexpr const char* kFooter = R"(A NAME that begins with '-' follows '--': zelfs cat FS -- -name.
"zelfs help VERB" is "zelfs VERB --help".

Exit status:
  0  success
  1  a read error, or the demo found files that differ
  2  usage error
  3  FS is missing, or neither a folder nor a readable archive
  4  FS holds no file NAME (or NAME is a folder)
  5  a destination, or standard output, cannot be made or written
  6  NAME is in FS but cannot be read whole: the entry is damaged (or the archive's
     directory is), its compression method is not supported or it is encrypted, it
     is 4 GiB or larger, there is not enough memory for it, or no permission
A closed pipe (zelfs cat FS NAME | head -c1) ends zelfs as it ends cat: by SIGPIPE,
status 141 in a shell.)";

// An argument as a shell takes it back: in single quotes unless it needs none.
std::string ShellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789-_./=:,+@%") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// For a command line with an argument after a verb and its FS that begins with '-' and is
// no option of the tool's (before any "--"): the same command with "--" before it. Empty
// otherwise.
std::string DashedNameHint(const std::vector<char*>& arguments) {
  std::string hint;
  bool dashed = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string argument = arguments[i];
    if (argument == "--") {
      return {};
    }
    const bool option = argument == "-h" || argument == "--help" || argument == "--version";
    if (!dashed && !option && i >= 3 && argument.size() > 1 && argument[0] == '-') {
      dashed = true;
      hint += " --";
    }
    hint += " " + ShellWord(argument);
  }
  return dashed ? "a NAME that begins with '-' follows '--': zelfs" + hint : std::string();
}

int Main(int argc, char** argv) {
  // UTF-8 on every system, as the library takes names.
  std::vector<std::string> texts = Utf8Arguments(argc, argv);
  std::vector<char*> arguments;
  for (std::string& text : texts) {
    arguments.push_back(text.data());
  }
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  // "zelfs help [VERB]" is "zelfs [VERB] --help".
  std::string help_flag = "--help";
  if (arguments.size() >= 2 && std::string(arguments[1]) == "help") {
    arguments.erase(arguments.begin() + 1);
    arguments.push_back(help_flag.data());
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
  }
  CLI::App app{"Look into a folder or a zip archive exactly as zelFSBase's hosts see it.", "zelfs"};
  // The version of the library the tool is built with, which is also the tool's.
  app.set_version_flag("--version", "zelfs (zelFSBase) " ZELFS_VERSION_STRING);
  app.footer(kFooter);
  app.require_subcommand(0, 1);
  // Paths may begin with '/' on Windows too (a root-relative path, or a Unix one under
  // Wine): never take one for a Windows-style option. Inherited by the verbs.
  app.allow_windows_style_options(false);
  // A name that begins with '-' is taken for an option, and the error then names another
  // fault ("NAME is required"): say how to pass it, with the command line that does.
  const std::string dashed_hint = DashedNameHint(arguments);
  app.failure_message([&dashed_hint](const CLI::App*, const CLI::Error& error) {
    return std::string("zelfs: ") + error.what() +
           (dashed_hint.empty() ? " (see zelfs --help)\n" : " (" + dashed_hint + ")\n");
  });

  Arguments args;
  const Verb* chosen = nullptr;
  for (const Verb& verb : kVerbs) {
    CLI::App* command = app.add_subcommand(verb.name, verb.summary);
    verb.define(*command, args);
    command->callback([&chosen, &verb] { chosen = &verb; });
  }

  int status = kOk;
  try {
    app.parse(argc, argv);
    status = chosen != nullptr ? chosen->run(args) : RunDemo(args);
  } catch (const CLI::ParseError& error) {
    status = app.exit(error) == 0 ? kOk : kUsage; // --help and --version come here too
  } catch (const Failure& failure) {
    Report(failure.what());
    status = failure.status();
  } catch (const std::exception& error) {
    Report(error.what());
    status = kFailed;
  }
  // Output that never arrived is a failure, even when everything else went well (a full
  // disk, a closed pipe...); said once.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
    if (!StandardOutputReported()) {
      std::fprintf(stderr, "zelfs: %s\n", StandardOutputFailure().what());
    }
    status = std::max<int>(status, kWriteFailed);
  }
  return status;
}

} // namespace
} // namespace zelfs_tool

int main(int argc, char** argv) {
  return zelfs_tool::Main(argc, argv);
}
