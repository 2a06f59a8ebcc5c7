// The verbs of zelfs. Each takes the parsed arguments and returns an exit status, or throws
// a Failure.
#pragma once

#include <string>
#include <vector>

namespace zelfs_tool {

// Everything any verb takes; each verb reads its own fields.
struct Arguments {
  std::string fs;                 // a file system: a folder or a zip archive
  std::vector<std::string> names; // names inside it (cat, sum)
  std::string name;               // one name inside it (cp, stat)
  std::string dest;               // cp: the new file, or an existing folder to copy into
  std::string dest_name;          // cp: with it, dest is a folder and this the name in it
  std::string path;               // mkdir
  std::vector<std::string> demo;  // demo: FOLDER ARCHIVE, or nothing for the bundled sample
  std::vector<std::string> over;  // file systems laid over fs, the first on top (--over)
  std::string folder;             // ls: the folder listed ("" for the root)
  bool long_form = false;         // ls -l
  bool recursive = false;         // ls -R
};

int RunCat(const Arguments& args);
int RunCp(const Arguments& args);
int RunSum(const Arguments& args);
int RunStat(const Arguments& args);
int RunLs(const Arguments& args);
int RunMkdir(const Arguments& args);
int RunDemo(const Arguments& args);

} // namespace zelfs_tool
