/*
 * Checks the program settings object against store files in the test's working directory. Each
 * test wraps it in Settings, whose serializer is bound to one path, calls Read, changes the public
 * fields and calls Write, then inspects the file text after the object has left its scope, because
 * the file is saved when the serializer is released. Log checks start from UseFreshLogFile so that
 * LogContains and LogCount see only that case's lines. The window placement helper and the text
 * copy name helper are checked directly against tables of inputs and expected outputs.
 */
#include "app/ProgramSettingsWizard.h"
#include "app/ScreenRect.h"
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "support/LogReader.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <iterator>
#include <string>

namespace {

// Truncates first, so a file left by an earlier case is replaced whole.
void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Gives an empty string for a file that cannot be opened, so a find on it simply fails.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A settings object over a store file in the test's directory.
struct Settings : KTX_ProgramSettingsWizard {
  // The serializer is handed over as a new object; the tests rely on it saving to path when this
  // object is destroyed, not when Write returns.
  explicit Settings(const std::string &path) {
    SetSerializer(new KTX_ProgramSettingsSerializerRegistry("Settings", path.c_str()));
  }
};

TEST(ProgramSettings, FirstRunGivesTheDefaults) {
  // No file at this path, yet Read still returns OK and every field keeps its default.
  Settings s("absent.conf");
  EXPECT_EQ(s.Read(), KTX_RC_OK);
  EXPECT_TRUE(s.c_oChannelList.empty());
  EXPECT_TRUE(s.c_oDeviceList.empty());
  EXPECT_EQ(std::string(s.c_oInstallDirectory.GetText()), GetProgramDirectory() + "ktxbin/");
  // The OR is zero only when each of the five fields is zero.
  EXPECT_EQ(s.c_u32InstallFlags | s.c_u32VideoQuality | s.c_u32PreviousAddress | s.c_u32PreviousNetMask |
                s.c_u32PreviousGateway,
            0u);
  EXPECT_FALSE(s.c_bTextCopy);
  EXPECT_FALSE(s.HasSavedRect());
  EXPECT_FALSE(s.c_bSavedMaximized);
}

TEST(ProgramSettings, EverythingSurvivesAWriteAndARead) {
  {
    Settings s("store.conf");
    s.Read();
    s.c_oSavedRect = {10, 20, 810, 620};
    s.c_bSavedMaximized = true;
    s.c_oChannelList = {"COM3-255", "192.168.0.10", "COM5"};
    s.c_oSelectedChannel.Assign("COM5");
    s.c_oDeviceList = {{"12", "COM5"}, {"0x4D", "192.168.0.10:6000"}};
    s.c_oSelectedDevice.Assign("12");
    // A space in the folder, and a newline and a backslash in the file name, check that text
    // values survive being written and read back.
    s.c_oInstallDirectory.Assign("/opt/soft ware/");
    s.c_oInstallFile.Assign("a\nb\\c.ktxbin");
    s.c_oInstallFileList = {"x.ktxbin"};
    s.c_u32InstallFlags = 2;
    s.c_u32VideoQuality = 75;
    s.c_u32PreviousAddress = 0xC0A8000A;
    s.c_u32PreviousNetMask = 0xFFFFFF00;
    s.c_u32PreviousGateway = 0xC0A80001;
    EXPECT_EQ(s.Write(), KTX_RC_OK);
  }
  // A second object reads what the first saved when it left its scope.
  Settings r("store.conf");
  EXPECT_EQ(r.Read(), KTX_RC_OK);
  EXPECT_EQ(r.c_oSavedRect, (KTX_ScreenRect{10, 20, 810, 620}));
  EXPECT_TRUE(r.c_bSavedMaximized);
  EXPECT_EQ(r.c_oChannelList, (std::vector<std::string>{"COM3-255", "192.168.0.10", "COM5"}));
  EXPECT_STREQ(r.c_oSelectedChannel.GetText(), "COM5");
  ASSERT_EQ(r.c_oDeviceList.size(), 2u);
  EXPECT_EQ(r.c_oDeviceList[1].second, "192.168.0.10:6000");
  EXPECT_STREQ(r.c_oSelectedDevice.GetText(), "12");
  EXPECT_STREQ(r.c_oInstallDirectory.GetText(), "/opt/soft ware/");
  EXPECT_STREQ(r.c_oInstallFile.GetText(), "a\nb\\c.ktxbin");
  EXPECT_EQ(r.c_oInstallFileList, std::vector<std::string>{"x.ktxbin"});
  EXPECT_EQ(r.c_u32InstallFlags, 2u);
  EXPECT_EQ(r.c_u32VideoQuality, 75u);
  EXPECT_EQ(r.c_u32PreviousAddress, 0xC0A8000Au);
  EXPECT_EQ(r.c_u32PreviousNetMask, 0xFFFFFF00u);
  EXPECT_EQ(r.c_u32PreviousGateway, 0xC0A80001u);
}

TEST(ProgramSettings, StoredValuesAreClampedAndFiltered) {
  // DeviceCount 3 keeps only entry 1, the one with both an id and an address; InstallFileCount -4
  // gives no install files, so InstallFile0 is never used.
  std::string text = "[Settings]\nMainWndLeft=int:-1\nMainWndTop=int:5\nMainWndRight=int:100\nMainWndBottom=int:100\n"
                     "ChannelCount=int:35\nDeviceCount=int:3\n"
                     "DeviceID0=str:7\nDeviceAddress0=str:\n"          // id without address: dropped
                     "DeviceID1=str:8\nDeviceAddress1=str:COM2\n"
                     "DeviceAddress2=str:COM9\n"                       // address without id: dropped
                     "InstallFileCount=int:-4\nInstallFile0=str:never.ktxbin\n"
                     "InstallFileDir=str:\n"                           // empty keeps the default
                     "VideoQuality=str:80\n"                           // the wrong kind reads as the default
                     "Text=int:1\n";
  // ChannelCount claims 35 and 30 lines follow, but only the first 20 are read: indexes 0 to 19
  // give COM1 to COM20, and index 3 is empty and skipped, which leaves 19 entries with COM20 last.
  for (int i = 0; i < 30; ++i) {
    text += "ChannelAddress" + std::to_string(i) + "=str:" + (i == 3 ? "" : "COM" + std::to_string(i + 1)) + "\n";
  }
  WriteFile("clamp.conf", text);
  {
    Settings s("clamp.conf");
    s.Read();
    EXPECT_FALSE(s.HasSavedRect()) << "one coordinate of -1 means no saved rectangle";
    EXPECT_EQ(s.c_oChannelList.size(), 19u) << "20 read, the empty one skipped";
    EXPECT_EQ(s.c_oChannelList.back(), "COM20");
    ASSERT_EQ(s.c_oDeviceList.size(), 1u);
    EXPECT_EQ(s.c_oDeviceList[0].first, "8");
    EXPECT_TRUE(s.c_oInstallFileList.empty());
    EXPECT_EQ(std::string(s.c_oInstallDirectory.GetText()), GetProgramDirectory() + "ktxbin/");
    EXPECT_EQ(s.c_u32VideoQuality, 0u);
    EXPECT_TRUE(s.c_bTextCopy);
    // Shrinking to two checks that Write stores the new count without erasing ChannelAddress2 and
    // above.
    s.c_oChannelList.resize(2);
    s.Write();
  }
  const std::string after = ReadFile("clamp.conf");
  EXPECT_NE(after.find("Text=int:1\n"), std::string::npos) << "Text is never written, so it stays";
  EXPECT_NE(after.find("ChannelCount=int:2\n"), std::string::npos);
  EXPECT_NE(after.find("ChannelAddress4=str:COM5\n"), std::string::npos) << "stale entries stay in the store";
  EXPECT_NE(after.find("DeviceCount=int:1\n"), std::string::npos);
  // Reading back follows the stored count of 2, so the stale entries are not read.
  Settings r("clamp.conf");
  r.Read();
  EXPECT_EQ(r.c_oChannelList, (std::vector<std::string>{"COM1", "COM2"}));
}

TEST(ProgramSettings, BadStoreFilesGiveDefaultsAndALogLine) {
  // Each case must read OK, log its ignored lines and leave VideoQuality at the expected value: 4
  // for the cut-off file, whose complete line before the cut is kept, and 0 for the value too
  // large for 32 bits and for a file with no section. The garbage text has an explicit length so
  // that its embedded NUL byte reaches the file.
  struct Case {
    const char *name;
    std::string text;
    uint32_t quality;
  } cases[] = {
      {"garbage", std::string("\x01\x02\xFF garbage \0 [Settings\n=\n", 27), 0},
      {"truncated", "[Settings]\nVideoQuality=int:4\nPrevAddr", 4},
      {"badvalues", "[Settings]\nVideoQuality=int:99999999999\nPrevGateway=str:\\q\nSelDevice=str:\\x0\n", 0},
      {"nosection", "VideoQuality=int:5\n", 0},
  };
  for (const Case &c : cases) {
    // A fresh log per case keeps one case's line from satisfying the next case's check.
    UseFreshLogFile(c.name);
    const std::string path = std::string(c.name) + ".conf";
    WriteFile(path, c.text);
    Settings s(path);
    EXPECT_EQ(s.Read(), KTX_RC_OK) << c.name;
    EXPECT_EQ(s.c_u32VideoQuality, c.quality) << c.name;
    EXPECT_TRUE(LogContains("unreadable line(s) ignored")) << c.name;
  }
}

// A program that never chose an install folder leaves the stored one empty, so
// another program sharing the store keeps its own default.
TEST(ProgramSettings, InstallFolderAtItsDefaultIsStoredEmpty) {
  {
    // Read then Write with no change: the default folder is written as an empty value.
    Settings s("install.conf");
    s.Read();
    s.Write();
  }
  EXPECT_NE(ReadFile("install.conf").find("InstallFileDir=str:\n"), std::string::npos) << ReadFile("install.conf");
  {
    Settings s("install.conf");
    s.Read();
    // The empty stored value reads back as the program's own default.
    EXPECT_EQ(std::string(s.c_oInstallDirectory.GetText()), GetProgramDirectory() + "ktxbin/");
    s.c_oInstallDirectory.Assign("/srv/images/");
    s.Write();
  }
  EXPECT_NE(ReadFile("install.conf").find("InstallFileDir=str:/srv/images/\n"), std::string::npos);
  // A folder another program stored stays as it was.
  {
    // A folder that differs from the default is written back unchanged.
    Settings s("install.conf");
    s.Read();
    s.Write();
  }
  EXPECT_NE(ReadFile("install.conf").find("InstallFileDir=str:/srv/images/\n"), std::string::npos);
}

TEST(ProgramSettings, WritesAreSavedOnceWhenTheSerializerIsReleased) {
  {
    Settings s("once.conf");
    s.Read();
    s.c_oChannelList = {"COM1", "COM2", "COM3"};
    s.Write();
    // stat failing shows that no file exists yet, even though Write has returned.
    struct stat info {};
    EXPECT_NE(stat("once.conf", &info), 0) << "nothing is saved before the serializer is released";
  }
  EXPECT_NE(ReadFile("once.conf").find("ChannelAddress2=str:COM3\n"), std::string::npos);

  // A store that cannot be written costs one error line, not one per key.
  UseFreshLogFile("unwritable");
  // A plain file named blocker makes blocker/store.conf impossible to create, so the save fails;
  // several keys changed, yet the log must hold one line.
  WriteFile("blocker", "a file where a folder should be");
  {
    Settings s("blocker/store.conf");
    s.Read();
    s.c_oChannelList = {"COM1", "COM2", "COM3"};
    s.Write();
  }
  EXPECT_EQ(LogCount("Settings store blocker/store.conf cannot be written"), 1);
}

// A store the program could not read is never written over: the session runs
// on the defaults and the user's settings wait in the file for the next one.
// Unreadable for want of permission (the session run as another user, since a
// superuser reads anything) and because a folder stands at its path.
TEST(ProgramSettings, AStoreThatCouldNotBeReadIsLeftAsItWas) {
  // mkdtemp gives a folder of the test's own under /tmp, which the rm -rf at the end removes.
  char templ[] = "/tmp/tarnvel-settings-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string folder = templ;
  // Anybody may make files in the folder, so only the store's own mode keeps it from the session.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const std::string path = folder + "/store.conf";
  const std::string stored = "[Settings]\nChannelAddress0=str:COM7\nChannelCount=int:1\n";
  WriteFile(path, stored);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  const auto session = [&path] {
    Settings s(path);
    s.Read();
    s.c_oChannelList = {"COM1"};
    s.Write();
  };
  // Root reads any file whatever its mode, so under root the session runs in a child that drops to
  // user and group 65534; otherwise a mode of 0 is enough to keep the owner from reading.
  if (geteuid() == 0) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Someone who cannot read the root-owned store runs the session.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      // The child's log goes to /dev/null so it leaves nothing in the parent's log file.
      SetLogFileName("/dev/null");
      session();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    session();
    // The mode goes back to 0600 so ReadFile can open the store and the mode check below compares
    // against what was set before the session.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  }
  // Both the contents and the mode must be exactly as they were before the session.
  EXPECT_EQ(ReadFile(path), stored);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A folder at the store's path: nothing is made beside it either.
  UseFreshLogFile("folder");
  // Read cannot load a folder, so the log must say so and Write must save nothing.
  ASSERT_EQ(mkdir("folder.conf", 0700), 0);
  {
    Settings s("folder.conf");
    s.Read();
    s.c_oChannelList = {"COM1"};
    s.Write();
  }
  EXPECT_TRUE(LogContains("Settings store folder.conf cannot be read"));
  EXPECT_TRUE(LogContains("it is left as it was and this session's settings are not saved"));
  int entries = 0;
  if (DIR *dir = opendir(".")) {
    while (dirent *e = readdir(dir)) entries += std::string(e->d_name).rfind("folder.conf", 0) == 0;
    closedir(dir);
  }
  EXPECT_EQ(entries, 1) << "only the folder itself";
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(ProgramSettings, SymbolicallyLinkedStoreStaysALinkAndItsTargetIsReplaced) {
  // The link target sits in its own folder so the listing below sees only what the save left
  // there.
  ASSERT_EQ(mkdir("real", 0700), 0);
  WriteFile("real/store.conf", "[Settings]\nVideoQuality=int:3\n");
  ASSERT_EQ(symlink("real/store.conf", "linked.conf"), 0);
  {
    Settings s("linked.conf");
    s.Read();
    EXPECT_EQ(s.c_u32VideoQuality, 3u);
    s.c_u32VideoQuality = 9;
    s.Write();
  }
  struct stat info {};
  // lstat reports the link itself rather than its target, which shows the save did not put a plain
  // file in the link's place.
  ASSERT_EQ(lstat("linked.conf", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_NE(ReadFile("real/store.conf").find("VideoQuality=int:9\n"), std::string::npos);
  // Nothing else is left beside the target: the temporary was renamed onto it.
  std::vector<std::string> names;
  DIR *dir = opendir("real");
  ASSERT_NE(dir, nullptr);
  while (const dirent *entry = readdir(dir)) {
    // Skips . and .. along with any hidden name.
    if (entry->d_name[0] != '.') {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  EXPECT_EQ(names, std::vector<std::string>{"store.conf"});
}

TEST(ProgramSettings, TemporaryNameIsUniqueToTheSave) {
  // What another instance's temporary could be named: in the way of a fixed name.
  ASSERT_EQ(mkdir("busy.conf.tmp", 0700), 0);
  {
    // The folder busy.conf.tmp blocks a save that uses that fixed name; the value still reaching
    // busy.conf shows the temporary is named some other way.
    Settings s("busy.conf");
    s.Read();
    s.c_u32VideoQuality = 7;
    s.Write();
  }
  EXPECT_NE(ReadFile("busy.conf").find("VideoQuality=int:7\n"), std::string::npos);
}

TEST(ProgramSettings, DefaultStoreFollowsXdgConfigHome) {
  // The old value is kept so the end of the test can restore it, or unset the variable when there
  // was none.
  const char *saved = std::getenv("XDG_CONFIG_HOME");
  const std::string before = saved != nullptr ? saved : "";
  const std::string xdg = TestProcessDir() + "/xdg";
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  EXPECT_EQ(KTX_ProgramSettingsSerializerRegistry::DefaultPath(), xdg + "/Tarnvel/Tarnvel Wizard.conf");
  {
    KTX_ProgramSettingsWizard s;
    // No path is given, so the serializer uses DefaultPath, which here points into the test's xdg
    // folder.
    s.SetSerializer(new KTX_ProgramSettingsSerializerRegistry("Settings"));
    s.Read();
    s.c_u32VideoQuality = 42;
    s.Write();
  }
  EXPECT_NE(ReadFile(xdg + "/Tarnvel/Tarnvel Wizard.conf").find("VideoQuality=int:42\n"), std::string::npos);
  // Only an absolute XDG_CONFIG_HOME counts; otherwise the store is under $HOME/.config.
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  const char *home = std::getenv("HOME");
  // The $HOME case is checked only where HOME is set and not empty.
  if (home != nullptr && home[0] != '\0') {
    EXPECT_EQ(KTX_ProgramSettingsSerializerRegistry::DefaultPath(), std::string(home) + "/.config/Tarnvel/Tarnvel Wizard.conf");
  }
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(ProgramSettings, MissingSerializerIsReportedNotFatal) {
  UseFreshLogFile("noserializer");
  KTX_ProgramSettingsWizard s;
  // Without a serializer both calls return KTX_RC_INTERNAL_ERROR and log a line instead of
  // stopping the program.
  EXPECT_EQ(s.Read(), KTX_RC_INTERNAL_ERROR);
  EXPECT_EQ(s.Write(), KTX_RC_INTERNAL_ERROR);
  // Passing null to SetSerializer is what writes the assertion line checked below.
  s.SetSerializer(nullptr);
  EXPECT_TRUE(LogContains("KTX_ProgramSettingsSupervisor::Read: No serializer has been set"));
  EXPECT_TRUE(LogContains("KTX_ProgramSettingsSupervisor::Write: No serializer has been set"));
  EXPECT_TRUE(LogContains("*ASSERT* ") && LogContains("Assertion Failed: \"p_poSerializer\""));
}

TEST(ProgramSettings, SingletonLivesUntilDestroyed) {
  KTX_ProgramSettingsWizard *a = GetProgramSettings();
  EXPECT_EQ(GetProgramSettings(), a);
  // After Destroy, Get makes a fresh instance; only non-null is checked, because the new one may
  // take the old address.
  DestroyProgramSettings();
  KTX_ProgramSettingsWizard *b = GetProgramSettings();
  EXPECT_NE(b, nullptr);
  // Destroyed again so that later tests do not inherit this instance.
  DestroyProgramSettings();
}

// The rectangle keeps its size and is moved onto the nearest monitor: far right, 800 wide, ends at
// 1920 and so starts at 1120; below second, 600 high on a monitor 1200 high, starts at 600. With
// no monitors it is returned unchanged.
TEST(ScreenRect, SavedRectangleIsMovedOntoTheNearestMonitorAtItsSize) {
  const std::vector<KTX_ScreenRect> one{{0, 0, 1920, 1080}};
  const std::vector<KTX_ScreenRect> two{{0, 0, 1920, 1080}, {1920, 0, 3840, 1200}};
  struct Case {
    const char *what;
    KTX_ScreenRect in;
    std::vector<KTX_ScreenRect> monitors;
    KTX_ScreenRect out;
  } cases[] = {
      {"inside stays", {100, 100, 900, 700}, one, {100, 100, 900, 700}},
      {"far right", {3100, 100, 3900, 700}, one, {1120, 100, 1920, 700}},
      {"above and left", {-500, -300, 300, 300}, one, {0, 0, 800, 600}},
      {"second monitor", {3000, 100, 3800, 700}, two, {3000, 100, 3800, 700}},
      {"below second", {2500, 1500, 3300, 2100}, two, {2500, 600, 3300, 1200}},
      {"no monitors", {5000, 5000, 5100, 5100}, {}, {5000, 5000, 5100, 5100}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ClipRectToMonitor(c.in, c.monitors), c.out) << c.what;
  }
}

TEST(ProgramSettings, ReadPlacesTheSavedRectangleOnAMonitor) {
  WriteFile("off.conf",
            "[Settings]\nMainWndLeft=int:4920\nMainWndTop=int:10\nMainWndRight=int:5720\nMainWndBottom=int:610\n");
  // The provider is a static hook, so it is reset to null right after Read and later tests do not
  // see this single monitor.
  KTX_ProgramSettingsSupervisor::SetMonitorProvider([] { return std::vector<KTX_ScreenRect>{{0, 0, 1920, 1080}}; });
  Settings s("off.conf");
  s.Read();
  KTX_ProgramSettingsSupervisor::SetMonitorProvider(nullptr);
  // Left 4920 with a width of 800 is moved to end at the right edge 1920, so it starts at 1120;
  // top and bottom already fit.
  EXPECT_EQ(s.c_oSavedRect, (KTX_ScreenRect{1120, 10, 1920, 610}));
}

TEST(ProgramSettings, TextCopyNameReplacesOnlyTheFileExtension) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"site.ktxcfg", "site.txt.ktxcfg"},
      {"NewConfiguration", "NewConfiguration.txt.ktxcfg"},
      {".hidden", ".hidden.txt.ktxcfg"},
      {"/data/v1.2/site", "/data/v1.2/site.txt.ktxcfg"},
      {"/data/v1.2/site.a.ktxcfg", "/data/v1.2/site.a.txt.ktxcfg"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MakeTextCopyName(c.in), c.out);
  }
}

} // namespace
