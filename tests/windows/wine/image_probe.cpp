// image_probe.exe EXE: prints what Windows' own APIs read from EXE's resources, the
// way Explorer reads them: the version block through GetFileVersionInfoW and
// VerQueryValueW, the icon through FindResourceW, LookupIconIdFromDirectoryEx and
// CreateIconFromResourceEx. Texts are printed as hex UTF-16 code units.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// Writes each UTF-16 unit as four hex digits with no separator and stops at the terminating zero,
// so L"Ab" prints 00410062.
void PrintHex(const wchar_t* text) {
  for (; *text; ++text) std::printf("%04x", static_cast<unsigned>(*text));
}

void PrintVersionBlock(const wchar_t* path) {
  DWORD ignored = 0;
  // A size of 0 means there is no version resource or it could not be read; the handle argument is
  // only filled in and never used here.
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<BYTE> block(size);
  // The vector is built before the size check, so a zero size only yields an empty buffer that is
  // never passed on.
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, block.data())) {
    std::printf("version-block missing\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" gives the fixed part. Each 32-bit MS/LS field holds two 16-bit version
  // parts split by HIWORD and LOWORD, so MS 0x00010002 with LS 0x00030004 prints 1.2.3.4.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    std::printf("fixed signature=%08lx file=%u.%u.%u.%u product=%u.%u.%u.%u mask=%lx "
                "flags=%lx os=%lx type=%lx subtype=%lx date=%lx.%lx\n",
                fixed->dwSignature, HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS),
                fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS, fixed->dwFileType,
                fixed->dwFileSubtype, fixed->dwFileDateMS, fixed->dwFileDateLS);
  }
  WORD* translation = nullptr;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translation), &length)) {
    // length is in bytes, and each entry is a language WORD followed by a code-page WORD. So 8
    // bytes print two pairs, and the i + 1 bound drops a lone trailing WORD.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
      std::printf("translation %04x %04x\n", translation[i], translation[i + 1]);
    }
  }
  static const wchar_t* const kKeys[] = {
      L"Comments",    L"CompanyName",    L"LegalCopyright", L"ProductName", L"FileVersion",
      L"ProductVersion", L"InternalName", L"OriginalFilename", L"FileDescription"};
  for (const wchar_t* key : kKeys) {
    wchar_t query[64];
    // Strings are read only from the block named 041104B0, so keys kept under any other
    // translation print as missing. The prefix plus the longest key is 41 units, within the
    // 64-unit buffer.
    swprintf(query, 64, L"\\StringFileInfo\\041104B0\\%ls", key);
    wchar_t* value = nullptr;
    std::printf("string %ls ", key);
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length)) {
      PrintHex(value);
    } else {
      std::printf("missing");
    }
    std::printf("\n");
  }
}

// Called once per resource name by EnumResourceNamesW: integer IDs print as numbers and string
// names as text. Returning TRUE keeps the enumeration going.
BOOL CALLBACK PrintName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR) {
  if (IS_INTRESOURCE(name)) std::printf(" %u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  else std::printf(" %ls", name);
  return TRUE;
}

void PrintNames(HMODULE module, const char* label, LPCWSTR type) {
  std::printf("%s", label);
  // All names go on the label's line, each behind a space; when there is nothing to enumerate,
  // only the label is printed.
  EnumResourceNamesW(module, type, PrintName, 0);
  std::printf("\n");
}

// Returns a pointer into the module's resource data, valid while the module stays loaded, and sets
// size only when the resource is found; null otherwise.
BYTE* ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  return static_cast<BYTE*>(LockResource(LoadResource(module, found)));
}

void PrintIcon(HMODULE module, int size) {
  DWORD group_size = 0;
  // Only the icon group with integer ID 1 is examined.
  BYTE* group = ResourceBytes(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON, &group_size);
  if (!group) {
    std::printf("icon-group missing\n");
    return;
  }
  // Picks from group 1 the icon that best fits size by size and returns its RT_ICON ID, which the
  // next lookup uses.
  const int id = LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR);
  DWORD image_size = 0;
  BYTE* image = ResourceBytes(module, MAKEINTRESOURCEW(id), RT_ICON, &image_size);
  if (!image) {
    std::printf("icon %d: image %d missing\n", size, id);
    return;
  }
  // The image is read as a BITMAPINFOHEADER. In an icon DIB, biHeight covers both the colour and
  // the mask rows, so a 32-pixel icon reports height=64.
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
  std::printf("icon %d: image %d bytes=%lu width=%ld height=%ld planes=%u bits=%u", size, id,
              image_size, header->biWidth, header->biHeight, header->biPlanes, header->biBitCount);
  // 0x00030000 is the icon format version this API expects. Zero width and height, without
  // LR_DEFAULTSIZE, keep the image's own size.
  HICON icon = CreateIconFromResourceEx(image, image_size, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
  ICONINFO info = {};
  BITMAP colour = {};
  // created= reports the colour bitmap Windows actually built from the bytes, which shows whether
  // the image decodes, not just what its header claims.
  if (icon && GetIconInfo(icon, &info) && GetObjectW(info.hbmColor, sizeof colour, &colour)) {
    std::printf(" created=%ldx%ld", colour.bmWidth, colour.bmHeight);
  } else {
    std::printf(" created=none");
  }
  // GetIconInfo hands out bitmaps the caller must delete; info starts zeroed, so nothing is
  // deleted when it was never filled.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (icon) DestroyIcon(icon);
  std::printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_probe.exe EXE\n");
    return 2;
  }
  // The version block is read by path on its own, before and independent of the module load below.
  PrintVersionBlock(argv[1]);
  HMODULE module =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::printf("load failed %lu\n", GetLastError());
    return 1;
  }
  PrintNames(module, "icon-groups", RT_GROUP_ICON);
  PrintNames(module, "icons", RT_ICON);
  PrintNames(module, "versions", RT_VERSION);
  PrintNames(module, "manifests", RT_MANIFEST);
  PrintIcon(module, 32);
  PrintIcon(module, 16);
  FreeLibrary(module);
  return 0;
}
