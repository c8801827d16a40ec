// msi_probe.exe: what an installed Tovik looks like to Windows, read through Windows' own
// APIs, one fact per line (UTF-8):
//
//   msi_probe.exe folders
//     local-appdata|programs|common-programs|program-files <path>
//     the folders an install lands in, as the shell names them.
//   msi_probe.exe shortcuts FOLDER
//     shortcut <file name>|<target path>|<arguments>|<hotkey, 4 hex digits>|<working folder>
//     for every .lnk in FOLDER, in name order, read through IShellLinkW.
//   msi_probe.exe products
//     product <product code>|<name>|<version>|<publisher>|<icons in its product icon>
//     for every installed product named Tovik (MsiEnumProductsW), then
//     uninstall <hive>|<key>|<DisplayName>|<DisplayVersion>|<Publisher>
//     for every Add/Remove Programs entry named Tovik, in the user's and the machine's hive.
#define COBJMACROS
#include <windows.h>
#include <msi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Two passes: with -1 as the length the first call counts the bytes including the terminator, the
// second fills them, and the resize drops that trailing zero. Empty text returns early.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
  out.resize(size - 1);
  return out;
}

int Shortcuts(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // Names are gathered and then sorted, so the output order does not follow the file system's
  // enumeration order; a folder with no .lnk prints nothing and exits 0.
  HANDLE search = FindFirstFileW((folder + L"\\*.lnk").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());

  // COM must be initialised on this thread before CoCreateInstance can create the shell link
  // object.
  CoInitialize(nullptr);
  for (const std::wstring& name : names) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    // The three steps short-circuit, so the first failure skips the rest and ends the whole run
    // with exit code 2, naming the shortcut.
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load((folder + L"\\" + name).c_str(), STGM_READ))) {
      std::printf("error %s\n", Utf8(name).c_str());
      return 2;
    }
    wchar_t path[MAX_PATH] = L"", arguments[1024] = L"", directory[MAX_PATH] = L"";
    WORD hotkey = 0;
    // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
    link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetArguments(arguments, 1024);
    link->GetWorkingDirectory(directory, MAX_PATH);
    // The hotkey WORD holds the virtual key in its low byte and the modifier flags in its high
    // byte, shown together as four hex digits.
    link->GetHotkey(&hotkey);
    std::printf("shortcut %s|%s|%s|%04x|%s\n", Utf8(name).c_str(), Utf8(path).c_str(),
                Utf8(arguments).c_str(), hotkey, Utf8(directory).c_str());
    file->Release();
    link->Release();
  }
  CoUninitialize();
  return 0;
}

int Folders() {
  const struct {
    const char* name;
    int id;
  } folders[] = {{"local-appdata", CSIDL_LOCAL_APPDATA},
                 {"programs", CSIDL_PROGRAMS},
                 {"common-programs", CSIDL_COMMON_PROGRAMS},
                 {"program-files", CSIDL_PROGRAM_FILES}};
  for (const auto& folder : folders) {
    wchar_t path[MAX_PATH];
    // SHGFP_TYPE_CURRENT asks for the folder's present location. Any failure ends with exit 2,
    // after the lines already printed.
    if (FAILED(SHGetFolderPathW(nullptr, folder.id, nullptr, SHGFP_TYPE_CURRENT, path))) return 2;
    std::printf("%s %s\n", folder.name, Utf8(path).c_str());
  }
  return 0;
}

// Any failure, including a value too long for the MAX_PATH buffer, reads as "?" rather than as
// empty text.
std::wstring ProductInfo(const wchar_t* product, const wchar_t* property) {
  wchar_t value[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  return MsiGetProductInfoW(product, property, value, &size) == ERROR_SUCCESS ? value : L"?";
}

std::wstring RegistryText(HKEY key, const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  // RegGetValueW takes the size in bytes, not characters. A missing value, a value of another type
  // than REG_SZ, or one too long for the buffer reads as empty text.
  DWORD size = sizeof value;
  return RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value,
                      &size) == ERROR_SUCCESS ? value : L"";
}

void UninstallEntries(HKEY hive, const char* hive_name) {
  HKEY uninstall;
  if (RegOpenKeyExW(hive, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                    &uninstall) != ERROR_SUCCESS) {
    return;
  }
  wchar_t name[256];
  // length is reset on each pass because RegEnumKeyExW overwrites it with the length of the name
  // it returned. The walk ends at the first index that does not succeed.
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(uninstall, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY entry;
    if (RegOpenKeyExW(uninstall, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) continue;
    const std::wstring display_name = RegistryText(entry, L"DisplayName");
    // rfind at position 0 is a prefix test, so "Tovik 2" matches and "My Tovik" does not.
    if (display_name.rfind(L"Tovik", 0) == 0) {
      std::printf("uninstall %s|%s|%s|%s|%s\n", hive_name, Utf8(name).c_str(), Utf8(display_name).c_str(),
                  Utf8(RegistryText(entry, L"DisplayVersion")).c_str(),
                  Utf8(RegistryText(entry, L"Publisher")).c_str());
    }
    RegCloseKey(entry);
  }
  RegCloseKey(uninstall);
}

int Products() {
  // Holds a product code: a braced 38-character GUID plus its terminator.
  wchar_t product[39];
  for (DWORD i = 0; MsiEnumProductsW(i, product) == ERROR_SUCCESS; ++i) {
    // The same prefix test on the installed name skips every product that is not Tovik.
    if (ProductInfo(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME).rfind(L"Tovik", 0) != 0) continue;
    const std::wstring icon = ProductInfo(product, INSTALLPROPERTY_PRODUCTICON);
    // An index of -1 makes ExtractIconExW return the number of icons in the file instead of
    // extracting any.
    const UINT icons = ExtractIconExW(icon.c_str(), -1, nullptr, nullptr, 0);
    std::printf("product %s|%s|%s|%s|%u\n", Utf8(product).c_str(),
                Utf8(ProductInfo(product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME)).c_str(),
                Utf8(ProductInfo(product, INSTALLPROPERTY_VERSIONSTRING)).c_str(),
                Utf8(ProductInfo(product, INSTALLPROPERTY_PUBLISHER)).c_str(), icons);
  }
  // Registry entries follow all products, with the user's hive listed first and then the
  // machine's.
  UninstallEntries(HKEY_CURRENT_USER, "user");
  UninstallEntries(HKEY_LOCAL_MACHINE, "machine");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Each mode needs its exact argument count; anything else prints usage and exits 2.
  if (argc == 2 && std::wstring(argv[1]) == L"folders") return Folders();
  if (argc == 3 && std::wstring(argv[1]) == L"shortcuts") return Shortcuts(argv[2]);
  if (argc == 2 && std::wstring(argv[1]) == L"products") return Products();
  std::fprintf(stderr, "usage: msi_probe.exe folders | shortcuts FOLDER | products\n");
  return 2;
}
