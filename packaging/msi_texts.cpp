// Sets texts of a Windows Installer package through Windows Installer's own database API,
// run under Wine at build time: msitools cannot write text outside ASCII (wixl and
// msibuild crash on it), while msi.dll stores each text in the package's codepage.
//   msi_texts.exe PACKAGE FOLDER TEXTS
// FOLDER holds _ForceCodepage.idt, which sets the package's codepage first. TEXTS is UTF-8,
// one change a line: TABLE, KEY COLUMN, KEY, COLUMN and the new text, tab-separated; the
// row must exist. All changes are committed together, or none.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Failed(const wchar_t* what, UINT result, const std::wstring& detail = L"") {
  std::fwprintf(stderr, L"msi_texts: %ls failed (%u)%ls%ls\n", what, result, detail.empty() ? L"" : L": ",
                detail.c_str());
  return 1;
}

bool ReadUtf8(const wchar_t* path, std::wstring* text) {
  FILE* file = _wfopen(path, L"rb");
  if (!file) return false;
  std::string bytes;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  if (bytes.empty()) return true;
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                       nullptr, 0);
  if (size <= 0) return false;
  text->assign(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &(*text)[0],
                      size);
  return true;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::wstring::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fwprintf(stderr, L"usage: msi_texts.exe PACKAGE FOLDER TEXTS\n");
    return 2;
  }
  std::wstring texts;
  if (!ReadUtf8(argv[3], &texts)) return Failed(L"reading the texts as UTF-8", GetLastError(), argv[3]);
  MSIHANDLE database = 0;
  UINT result = MsiOpenDatabaseW(argv[1], MSIDBOPEN_TRANSACT, &database);
  if (result != ERROR_SUCCESS) return Failed(L"opening the package", result, argv[1]);
  result = MsiDatabaseImportW(database, argv[2], L"_ForceCodepage.idt");
  if (result != ERROR_SUCCESS) return Failed(L"setting the codepage", result);
  for (const std::wstring& line : Split(texts, L'\n')) {
    if (line.empty()) continue;
    const std::vector<std::wstring> fields = Split(line, L'\t');
    if (fields.size() != 5) return Failed(L"reading a line", ERROR_INVALID_DATA, line);
    const std::wstring& table = fields[0];
    const std::wstring& key_column = fields[1];
    const std::wstring& column = fields[3];
    const std::wstring query = L"UPDATE `" + table + L"` SET `" + column + L"` = ? WHERE `" + key_column + L"` = ?";
    // The row must be there: an UPDATE of no row succeeds silently.
    const std::wstring count = L"SELECT `" + key_column + L"` FROM `" + table + L"` WHERE `" + key_column + L"` = ?";
    MSIHANDLE record = MsiCreateRecord(2);
    MsiRecordSetStringW(record, 1, fields[4].c_str());
    MsiRecordSetStringW(record, 2, fields[2].c_str());
    MSIHANDLE key = MsiCreateRecord(1);
    MsiRecordSetStringW(key, 1, fields[2].c_str());
    MSIHANDLE view = 0, found = 0;
    result = MsiDatabaseOpenViewW(database, count.c_str(), &view);
    if (result == ERROR_SUCCESS) result = MsiViewExecute(view, key);
    if (result == ERROR_SUCCESS) result = MsiViewFetch(view, &found);
    if (result != ERROR_SUCCESS) return Failed(L"finding the row", result, line);
    MsiCloseHandle(found);
    MsiViewClose(view);
    MsiCloseHandle(view);
    result = MsiDatabaseOpenViewW(database, query.c_str(), &view);
    if (result == ERROR_SUCCESS) result = MsiViewExecute(view, record);
    if (result != ERROR_SUCCESS) return Failed(L"changing the row", result, line);
    MsiViewClose(view);
    MsiCloseHandle(view);
    MsiCloseHandle(record);
    MsiCloseHandle(key);
  }
  result = MsiDatabaseCommit(database);
  if (result != ERROR_SUCCESS) return Failed(L"committing the package", result);
  MsiCloseHandle(database);
  return 0;
}
