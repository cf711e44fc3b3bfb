#!/usr/bin/env bash
# Checks the Windows binaries with the mingw binutils, without running them: file format, loader flags,
# imports, exports and resources of Varnelo.Setup.exe and of the plug-in library it carries.
# Usage: binary-facts.sh SETUP_EXE PAYLOAD MANIFEST PLUGIN_IS_OURS
#   SETUP_EXE        Varnelo.Setup.exe
#   PAYLOAD          the file embedded as the payload (this build's VARNELO.vst3, or the file named at build)
#   MANIFEST         the manifest the installer must carry, byte for byte
#   PLUGIN_IS_OURS   1 when PAYLOAD is this build's plug-in library, whose own facts are checked too
set -uo pipefail

if [ $# -ne 4 ]; then
    echo "binary-facts: usage: binary-facts.sh SETUP_EXE PLUGIN_DLL MANIFEST PLUGIN_IS_OURS" >&2
    exit 2
fi
setup=$1 plugin=$2 manifest=$3 plugin_is_ours=$4
objdump=x86_64-w64-mingw32-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
check() { # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1)); else echo "FAIL $what"; failed=$((failed + 1)); fi
}

# One line per resource leaf: type id language rva size (hexadecimal, as objdump prints them).
resource_leaves() {
    "$objdump" -p "$1" | awk '
        /The .rsrc Resource Directory section/ { on = 1; next }
        on && /Resources start at offset/ { on = 0 }
        on && /Entry: / {
            match($0, /^[0-9a-f]+ +/); level = RLENGTH
            if (! match($0, /ID: 0x[0-9a-f]+/)) { print "named entry"; next }
            id = substr($0, RSTART + 4, RLENGTH - 4)
            if (level == 6) type = id; else if (level == 8) name = id; else lang = id
        }
        on && /Leaf: / {
            match($0, /Addr: 0x[0-9a-f]+/); addr = substr($0, RSTART + 6, RLENGTH - 6)
            match($0, /Size: 0x[0-9a-f]+/); size = substr($0, RSTART + 6, RLENGTH - 6)
            print type, name, lang, addr, size
        }'
}

# The bytes of one resource, located through the .rsrc section's address and file offset.
resource_bytes() { # FILE TYPE ID OUT
    local leaf rva size base vma offset
    leaf=$(resource_leaves "$1" | awk -v t="$2" -v i="$3" '$1 == t && $2 == i { print $4, $5; exit }')
    [ -n "$leaf" ] || return 1
    read -r rva size <<<"$leaf"
    base=$("$objdump" -p "$1" | awk '/^ImageBase/ { print $2 }')
    read -r vma offset < <("$objdump" -h "$1" | awk '$2 == ".rsrc" { print $4, $6 }')
    local start=$(( rva - (0x$vma - 0x$base) + 0x$offset ))
    dd if="$1" of="$4" bs=64K iflag=skip_bytes,count_bytes skip=$start count=$((size)) status=none
}

imports_of() { "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'; }

headers_have() { # FILE PATTERN...: every pattern occurs in the private headers
    local f=$1; shift
    local dump; dump=$("$objdump" -p "$f")
    for p in "$@"; do grep -qE "$p" <<<"$dump" || { echo "     missing: $p" >&2; return 1; }; done
}

no_runtime_dlls() {
    ! imports_of "$1" | grep -iE '^(libstdc|libgcc|libwinpthread|zlib|libz|libpng|libjpeg)'
}

for f in "$setup" "$plugin" "$manifest"; do
    [ -s "$f" ] || { echo "binary-facts: '$f' is missing or empty" >&2; exit 1; }
done

echo "--- $setup"
check "x86-64 PE32+ program" headers_have "$setup" 'Magic[[:space:]]+020b' 'file format pei-x86-64'
check "Windows GUI subsystem" headers_have "$setup" 'Subsystem[[:space:]]+00000002'
check "high-entropy ASLR, DEP, terminal-server aware" \
    headers_have "$setup" 'HIGH_ENTROPY_VA' 'DYNAMIC_BASE' 'NX_COMPAT' 'TERMINAL_SERVICE_AWARE'
check "runtime linked in (no libstdc++, libgcc or winpthread DLL)" no_runtime_dlls "$setup"
only_system_dlls() {
    ! imports_of "$1" | tr '[:lower:]' '[:upper:]' | grep -vxE 'KERNEL32.DLL|MSVCRT.DLL|OLE32.DLL|SHELL32.DLL|USER32.DLL'
}
check "imports only system DLLs: $(imports_of "$setup" | tr '\n' ' ')" only_system_dlls "$setup"
check "calls the Windows services of its operations" headers_have "$setup" \
    'SHGetKnownFolderPath' 'CoTaskMemFree' 'GetFileAttributesW' 'MessageBoxW' 'FindResourceW' 'LoadResource' \
    'LockResource' 'SizeofResource' 'SHCreateDirectoryExW' 'CreateFileW' 'WriteFile' 'CloseHandle' \
    'MoveFileExW' 'DeleteFileW'

leaves=$(resource_leaves "$setup" | awk '{ print $1, $2, $3 }' | sort | tr '\n' ';')
check "resources are exactly RCDATA 101 and manifest 1, both language 1033 ($leaves)" \
    test "$leaves" = "0x00000a 0x000065 0x000409;0x000018 0x000001 0x000409;"
resource_is() { # FILE TYPE ID EXPECTED_FILE
    resource_bytes "$1" "$2" "$3" "$work/resource" && cmp -s "$work/resource" "$4"
}
check "payload resource is $(basename "$plugin") byte for byte ($(stat -c %s "$plugin") bytes)" \
    resource_is "$setup" 0x00000a 0x000065 "$plugin"
check "manifest resource is the manifest byte for byte" resource_is "$setup" 0x000018 0x000001 "$manifest"

manifest_declares() { # every declaration the program's manifest must make
    local m=$work/declared
    resource_bytes "$setup" 0x000018 0x000001 "$m" || return 1
    local ok=0 d
    for d in '<assemblyIdentity type="win32" name="Varnelo.Setup" version="1.0.0.0" processorArchitecture="amd64"/>' \
             '<description>VARNELO Setup</description>' \
             '<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>' \
             '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
             '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' \
             'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
             'processorArchitecture="amd64" publicKeyToken="6595b64144ccf1df" language="*"/>'; do
        grep -qF -- "$d" "$m" || { echo "     manifest lacks: $d" >&2; ok=1; }
    done
    return $ok
}
check "manifest: identity, description, administrator level, Windows 10/11, DPI aware, common controls 6" \
    manifest_declares

if [ "$plugin_is_ours" = 1 ]; then
    echo "--- $plugin"
    check "x86-64 PE32+ DLL" headers_have "$plugin" 'Magic[[:space:]]+020b' 'file format pei-x86-64' '^[[:space:]]+DLL$'
    check "high-entropy ASLR and DEP" headers_have "$plugin" 'HIGH_ENTROPY_VA' 'DYNAMIC_BASE' 'NX_COMPAT'
    check "runtime and image libraries linked in: $(imports_of "$plugin" | tr '\n' ' ')" no_runtime_dlls "$plugin"
    check "export directory named VARNELO.vst3" headers_have "$plugin" '^Name[[:space:]].*[[:space:]]VARNELO\.vst3$'
    exports=$("$objdump" -p "$plugin" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 }
                                            on { print $NF }' | sort | tr '\n' ' ')
    check "exports exactly ExitDll GetPluginFactory InitDll ($exports)" test "$exports" = "ExitDll GetPluginFactory InitDll "

    vleaves=$(resource_leaves "$plugin" | awk '{ print $1, $2, $3 }' | tr '\n' ';')
    check "one version resource, id 1, language 1033 ($vleaves)" test "$vleaves" = "0x000010 0x000001 0x000409;"
    if resource_bytes "$plugin" 0x000010 0x000001 "$work/version"; then
        # VS_FIXEDFILEINFO follows the 40-byte block header: signature, structure version, file version
        # (0.1.0.0), product version (0.0.0.0), flags mask, flags, OS, type, subtype, date.
        fixed=$(od -v -A n -t x4 -j 40 -N 52 "$work/version" | tr -s ' \n' ' ')
        check "fixed file info: file 0.1.0.0, product 0.0.0.0, flags/OS/type/subtype 0 ($fixed)" \
            test "$fixed" = " feef04bd 00010000 00000001 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
    else
        check "version resource readable" false
    fi
    x86_64-w64-mingw32-windres -i "$plugin" -J coff -O rc 2>/dev/null \
        | sed -n '/VERSIONINFO/,/^END/p' >"$work/version.rc"
    cat >"$work/version.expected" <<'EOF'
1 VERSIONINFO
 FILEVERSION 0, 1, 0, 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904E4"
    BEGIN
      VALUE "CompanyName", "VARNELO"
      VALUE "FileDescription", "VARNELO"
      VALUE "FileVersion", "0.1.0"
      VALUE "ProductName", "VARNELO"
      VALUE "ProductVersion", "0.1.0"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1252
  END
END
EOF
    check "version strings in 0409/04E4: VARNELO, VARNELO, 0.1.0, VARNELO, 0.1.0; translation 0x0409 1252" \
        cmp -s "$work/version.rc" "$work/version.expected"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
