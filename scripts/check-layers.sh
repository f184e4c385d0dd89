#!/usr/bin/env bash
# Fails when a file of a layer includes a file of a layer it may not see. The ground sees only
# itself; the kit and the services each see themselves and the ground (the services also the
# kit, in the few places listed below); the app sees everything. The build holds the walls
# through the include paths; this check also sees an include written with "../", which the
# compiler may find beside the file.
set -euo pipefail
cd "$(dirname "$0")/.."

# The only places where the services reach into the kit: the application update's download
# queue in Manager and the sign-out guard's message box.
allowed="
services/Manager.h -> kit/network/QV_DownloaderManager.h
services/ManagerSignOut.cpp -> kit/dialogs/QV_CalloutPresenter.h
services/ManagerSignOut.cpp -> kit/dialogs/QV_SimpleMessageBox.h
"

violations="$(
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' ground kit services app |
        awk -v allowed="$allowed" '
            BEGIN {
                sees["ground"] = "ground"
                sees["kit"] = "ground kit"
                sees["services"] = "ground services"
                sees["app"] = "ground kit services app"
                split(allowed, lines, "\n")
                for (i in lines)
                    if (lines[i] != "")
                        isAllowed[lines[i]] = 1
            }

            # A path without "." or ".." parts: from the including folder (found beside the
            # file) or from the source root (through the include root of a layer, whose link leads
            # ".." back out of the layer).
            function normalised(base, path,    parts, n, i, out, m) {
                m = split(base, out, "/")
                n = split(path, parts, "/")
                for (i = 1; i <= n; ++i) {
                    if (parts[i] == "..")
                        m = m > 0 ? m - 1 : 0
                    else if (parts[i] != ".")
                        out[++m] = parts[i]
                }
                path = out[1]
                for (i = 2; i <= m; ++i)
                    path = path "/" out[i]
                return path
            }

            function layerOf(path) {
                sub(/\/.*$/, "", path)
                return path
            }

            function report(file, lineNumber, included, from, target,    to) {
                to = layerOf(target)
                if ((to in sees) && index(" " sees[from] " ", " " to " ") == 0 && !((file " -> " target) in isAllowed)) {
                    printf "%s:%s includes %s: the %s layer may not include the %s layer\n", \
                        file, lineNumber, included, from, to
                    return 1
                }
                return 0
            }

            {
                split($0, fields, ":")
                file = fields[1]
                lineNumber = fields[2]
                included = $0
                sub(/^[^#]*#[[:space:]]*include[[:space:]]*[<"]/, "", included)
                sub(/[>"].*$/, "", included)

                from = layerOf(file)
                folder = file; sub(/\/[^\/]*$/, "", folder)

                if (included !~ /(^|\/)\.\.?(\/|$)/)
                    report(file, lineNumber, included, from, included)
                else if (! report(file, lineNumber, included, from, normalised(folder, included)))
                    report(file, lineNumber, included, from, normalised("", included))
            }'
)"

if [ -n "$violations" ]; then
    echo "Includes across a layer wall (ground sees itself; kit and services each see themselves and ground; app sees all):"
    echo "$violations" | sed 's/^/    /'
    echo "Move the needed thing down to the right layer, or hand it in from above."
    exit 1
fi

echo "Layer walls hold."
