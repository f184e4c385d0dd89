#!/bin/sh
# The installer and uninstaller of a demo product of the development backend.
#
# InstallerImage fills in the @...@ fields, each as one single-quoted word, when it makes a
# disk image. As installer ("<image name>.app/Contents/MacOS/installbuilder.sh") it creates
# the product's folder in "<Application_path>/Quarvel", puts the uninstaller bundle into it
# and writes the product's version file into the shared "Version" folder; as uninstaller
# ("<product folder>/uninstall.app/Contents/MacOS/installbuilder.sh") it removes both.
#
# Usage: installbuilder.sh --mode unattended

role=@ROLE@
product_code=@PRODUCT_CODE@
folder_name=@FOLDER_NAME@
version_line=@VERSION_LINE@
install_delay=@INSTALL_DELAY@

fail() {
    printf '%s\n' "installbuilder.sh: $*" >&2
    exit 1
}

unattended=false
while [ $# -gt 0 ]; do
    case $1 in
        --mode)
            [ $# -gt 1 ] || fail "--mode needs a value"
            [ "$2" = unattended ] && unattended=true
            shift 2
            ;;
        *)
            fail "unknown argument: $1"
            ;;
    esac
done
[ "$unattended" = true ] || fail "only --mode unattended is supported"

# The folders of the application, as it resolves them itself.
case $(uname -s) in
    Darwin)
        shared_root=/Users/Shared
        default_applications=/Applications
        ;;
    *)
        case ${XDG_DATA_HOME-} in
            /*) shared_root=$XDG_DATA_HOME ;;
            *) shared_root=$HOME/.local/share ;;
        esac
        default_applications=$HOME/Applications
        ;;
esac
shared_folder=$shared_root/Quarvel/Dozezudo\ Vovizi
version_file=$shared_folder/Version/${product_code}_version.txt

# Prints the "value" of "Application_path" in the installation paths file (written by JUCE:
# XML escapes, characters outside ASCII as numeric references), decoded into the bytes of the
# path followed by "/": the caller strips the "/", so a trailing line break survives $(...).
application_path() {
    [ -f "$shared_folder/QV_Config.xml" ] || return 0
    # awk turns the value into printf %b input: backslashes doubled, decoded bytes as \0ooo.
    encoded=$(LC_ALL=C awk '
        function hexValue(digits,    i, n) {
            n = 0
            for (i = 1; i <= length(digits); i++)
                n = n * 16 + index("0123456789abcdef", tolower(substr(digits, i, 1))) - 1
            return n
        }
        function byte(n) { return sprintf("\\0%03o", n) }
        function utf8(c) {
            if (c < 128) return byte(c)
            if (c < 2048) return byte(192 + int(c / 64)) byte(128 + c % 64)
            if (c < 65536) return byte(224 + int(c / 4096)) byte(128 + int(c / 64) % 64) byte(128 + c % 64)
            return byte(240 + int(c / 262144)) byte(128 + int(c / 4096) % 64) byte(128 + int(c / 64) % 64) byte(128 + c % 64)
        }
        function doubleBackslashes(s,    out, at) {
            out = ""
            while ((at = index(s, "\\")) > 0) {
                out = out substr(s, 1, at) "\\"
                s = substr(s, at + 1)
            }
            return out s
        }
        function decode(s,    out, amp, semi, name) {
            s = doubleBackslashes(s)
            out = ""
            while ((amp = index(s, "&")) > 0) {
                out = out substr(s, 1, amp - 1)
                s = substr(s, amp)
                semi = index(s, ";")
                if (semi == 0) break
                name = substr(s, 2, semi - 2)
                if (name == "amp") out = out "&"
                else if (name == "quot") out = out "\""
                else if (name == "apos") out = out "'\''"
                else if (name == "lt") out = out "<"
                else if (name == "gt") out = out ">"
                else if (name ~ /^#[0-9]+$/) out = out utf8(substr(name, 2) + 0)
                else if (name ~ /^#[xX][0-9a-fA-F]+$/) out = out utf8(hexValue(substr(name, 3)))
                else out = out "&" name ";"
                s = substr(s, semi + 1)
            }
            return out s
        }
        { text = text $0 " " }
        END {
            gsub(/[\r\t]/, " ", text)
            while ((start = index(text, "<Application_path")) > 0) {
                text = substr(text, start + length("<Application_path"))
                if (text !~ /^[ \/>]/) continue
                tag = substr(text, 1, index(text, ">"))
                if (match(tag, / value *= *"[^"]*"/)) {
                    value = substr(tag, RSTART, RLENGTH)
                    value = substr(value, index(value, "\"") + 1)
                    printf "%s", decode(substr(value, 1, length(value) - 1))
                    exit
                }
            }
        }' "$shared_folder/QV_Config.xml") || return 1
    printf '%b/' "$encoded"
}

do_install() {
    here=$(cd -- "$(dirname -- "$0")" && pwd) || fail "cannot find the installer's folder"
    payload=$here/../Resources/uninstall.app
    [ -d "$payload" ] || fail "the image lacks its uninstaller"

    applications=$(application_path) || fail "cannot read $shared_folder/QV_Config.xml"
    applications=${applications%/}
    [ -n "$applications" ] || applications=$default_applications
    case $applications in
        /*) ;;
        *) fail "the applications folder is not an absolute path: $applications" ;;
    esac

    product_folder=$applications/Quarvel/$folder_name
    mkdir -p -- "$product_folder" || fail "cannot create $product_folder"
    rm -rf -- "$product_folder/uninstall.app"
    cp -R -- "$payload" "$product_folder/uninstall.app" || fail "cannot copy the uninstaller"
    chmod -R u+w -- "$product_folder/uninstall.app"

    # An installer that takes a while between its first and its last file.
    [ "$install_delay" = 0.000 ] || sleep "$install_delay"

    mkdir -p -- "$shared_folder/Version" || fail "cannot create the Version folder"
    printf '%s\n%s\n' "$folder_name" "$version_line" > "$version_file.part" &&
        mv -f -- "$version_file.part" "$version_file" || fail "cannot write $version_file"
}

do_uninstall() {
    # This script lies in <product folder>/uninstall.app/Contents/MacOS.
    product_folder=$(cd -- "$(dirname -- "$0")/../../.." && pwd) || fail "cannot find the product's folder"
    case $product_folder in
        */Quarvel/"$folder_name") ;;
        *) fail "refusing to remove $product_folder" ;;
    esac

    rm -f -- "$version_file" || fail "cannot remove $version_file"
    chmod -R u+w -- "$product_folder"
    rm -rf -- "$product_folder" || fail "cannot remove $product_folder"
}

case $role in
    install) do_install ;;
    uninstall) do_uninstall ;;
    *) fail "unknown role: $role" ;;
esac
