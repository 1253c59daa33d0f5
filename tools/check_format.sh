#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the project differs from what clang-format makes
# of it with the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r -d '' file; do
    if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
        echo "not formatted: $file (clang-format -i $file)" >&2
        status=1
    fi
done < <(find src tests bench tools fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
exit $status
