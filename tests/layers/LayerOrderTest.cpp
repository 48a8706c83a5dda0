// The layers call only downward: every object file of the core library is
// read with nm, and a symbol that one subsystem uses from a subsystem above
// it (or from one the order does not name) fails the check with the symbol
// and both source files. A subsystem's record that other layers read
// through accessors is named by no object file of another subsystem.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// From the bottom up; README.md shows the same map.
const std::vector<std::string> kLayerOrder = {"platform", "base", "qwk",     "bluewave", "msgbase",
                                              "config",   "door", "callers", "capture",  "prompts",
                                              "archive",  "rep",  "sysop",   "menus",    "driver"};

// Records shared by several modules of their own layer, which no other layer
// may name: other layers read them through the owner's accessors (Door(),
// AreaTable(), ...) and change them through its operations. Records held
// inside one module (the caller's, the log's, the pending archive's) are
// out of every other file's reach already.
const std::map<std::string, std::string> kOwnedRecords = {
    {"gDoor", "door"},
    {"gTelnet", "door"},
    {"gCapture", "capture"},
    {"gHostParameters", "config"},
    {"gHostRecordLength", "config"},
    {"gHostUserLoaded", "config"},
    {"gMessageTextBuffer", "capture"},
    {"gSysop", "sysop"},
};

struct ObjectFile {
  std::string source;     // "src/capture/AreaTable.cpp"
  std::string subsystem;  // "capture"
  std::vector<std::string> used;
};

// The source file an object was built from: the part of its path from
// "src/" on, without the ".o".
bool SourceOf(const std::string& objectPath, std::string& source, std::string& subsystem) {
  const size_t at = objectPath.rfind("/src/");
  if (at == std::string::npos) return false;
  source = objectPath.substr(at + 1);
  if (source.size() > 2 && source.compare(source.size() - 2, 2, ".o") == 0) source.resize(source.size() - 2);
  const size_t slash = source.find('/', 4);
  if (slash == std::string::npos) return false;
  subsystem = source.substr(4, slash - 4);
  return true;
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

// nm's lines: "address type name" for a defined symbol, "  type name" for
// one the object uses. Only strong definitions count as a module's own:
// inline functions and templates (W, V, u) are defined wherever they are used.
void ReadSymbols(const std::string& objectPath, std::vector<std::string>& defined,
                 std::vector<std::string>& used, bool& ok) {
  const std::string text = Run("nm -C '" + objectPath + "' 2>/dev/null");
  ok = !text.empty();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 19) continue;
    const char type = line[17];
    std::string name = line.substr(19);
    if (line[0] == ' ') {
      if (type == 'U') used.push_back(name);
    } else if (type == 'T' || type == 'D' || type == 'B' || type == 'R') {
      defined.push_back(name);
    }
  }
}

void LoadObjects(std::vector<ObjectFile>& objects, std::map<std::string, size_t>& definedBy) {
  std::ifstream list(RUCKPAK_CORE_OBJECT_LIST);
  ASSERT_TRUE(list) << RUCKPAK_CORE_OBJECT_LIST;
  std::string path;
  while (std::getline(list, path)) {
    if (path.empty()) continue;
    ObjectFile object;
    ASSERT_TRUE(SourceOf(path, object.source, object.subsystem)) << path;
    std::vector<std::string> defined;
    bool ok = false;
    ReadSymbols(path, defined, object.used, ok);
    ASSERT_TRUE(ok) << "nm could not read " << path;
    for (const std::string& symbol : defined) definedBy.emplace(symbol, objects.size());
    objects.push_back(object);
  }
  ASSERT_GT(objects.size(), 10u) << "the object list names too few files";
}

TEST(LayerOrder, NoSubsystemUsesASymbolOfOneAboveIt) {
  std::map<std::string, int> rank;
  for (size_t i = 0; i < kLayerOrder.size(); ++i) rank[kLayerOrder[i]] = static_cast<int>(i);

  std::vector<ObjectFile> objects;
  std::map<std::string, size_t> definedBy;  // symbol -> index into objects
  ASSERT_NO_FATAL_FAILURE(LoadObjects(objects, definedBy));
  for (const ObjectFile& object : objects) {
    EXPECT_TRUE(rank.count(object.subsystem))
        << object.source << ": subsystem " << object.subsystem << " has no place in the layer order";
  }

  std::set<std::string> reported;
  for (const ObjectFile& user : objects) {
    if (!rank.count(user.subsystem)) continue;
    for (const std::string& symbol : user.used) {
      auto found = definedBy.find(symbol);
      if (found == definedBy.end()) continue;
      const ObjectFile& owner = objects[found->second];
      if (owner.subsystem == user.subsystem || !rank.count(owner.subsystem)) continue;
      if (rank[owner.subsystem] < rank[user.subsystem]) continue;
      std::string finding = user.source + " uses " + symbol + " of " + owner.source + ": " + user.subsystem +
                            " is below " + owner.subsystem;
      if (reported.insert(finding).second) ADD_FAILURE() << finding;
    }
  }
}

TEST(LayerOrder, AnOwnedRecordIsNamedOnlyByItsOwnLayer) {
  std::vector<ObjectFile> objects;
  std::map<std::string, size_t> definedBy;
  ASSERT_NO_FATAL_FAILURE(LoadObjects(objects, definedBy));
  for (const auto& [symbol, owner] : kOwnedRecords) {
    // A record that moved or was renamed must leave this table too.
    auto found = definedBy.find(symbol);
    ASSERT_NE(found, definedBy.end()) << symbol << " is defined by no object file";
    EXPECT_EQ(objects[found->second].subsystem, owner) << symbol << " is defined outside " << owner;
  }
  for (const ObjectFile& user : objects) {
    for (const std::string& symbol : user.used) {
      auto owned = kOwnedRecords.find(symbol);
      if (owned == kOwnedRecords.end() || owned->second == user.subsystem) continue;
      ADD_FAILURE() << user.source << " names " << symbol << ", the record of " << owned->second
                    << ": read it through the owner's accessors and change it through its operations";
    }
  }
}

}  // namespace
