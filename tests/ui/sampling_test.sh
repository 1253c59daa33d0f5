# Antialias and Jitter, on a glowing ball over black whose samples are either the ball's
# colour or black. Antialiasing blends the samples of each pixel, so the ball's rim gets
# colours in between while its inside and the background stay as they were, and it does so
# the same way every time. Jitter moves every sample a little: single samples stay either
# colour, the rim changes from render to render, and nothing away from the rim changes.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

batch -w 150 glow.ray batch.bmp
check_eq "colours of the batch picture" 2 "$("$BMPTOOL" colours "$SC/batch.bmp")"
ball=$("$BMPTOOL" pixel "$SC/batch.bmp" 75 75)

REPORT=$WORK/widgets.txt
start_orv "$SC" ORV_WIDGET_REPORT="$REPORT"
load_scene glow.ray "Ray <$SC/glow.ray>"
render_as plain.bmp
same_picture "the defaults against orv -w 150" batch.bmp plain.bmp
move_view_aside

# changed_pixels <a> <b>: how many pixels differ.
changed_pixels() {
    local r
    r=$("$BMPTOOL" diff "$SC/$1" "$SC/$2")
    echo $((22500 - $(sed -n 's/^same=\([0-9]*\).*/\1/p' <<<"$r")))
}

toggle antialias
render_as aa1.bmp
render_as aa2.bmp
colours=$("$BMPTOOL" colours "$SC/aa1.bmp")
[ "$colours" -ge 10 ] || fail "antialiasing should blend the rim into many greys; saw $colours colours"
check_eq "ball centre with antialiasing" "$ball" "$("$BMPTOOL" pixel "$SC/aa1.bmp" 75 75)"
check_eq "background corner with antialiasing" "0 0 0" "$("$BMPTOOL" pixel "$SC/aa1.bmp" 0 0)"
changed=$(changed_pixels batch.bmp aa1.bmp)
[ "$changed" -ge 100 ] && [ "$changed" -le 2000 ] ||
    fail "antialiasing should change the rim only (100 to 2000 pixels); $changed changed"
same_picture "two antialiased renders" aa1.bmp aa2.bmp
toggle antialias

toggle jitter
render_as jitter1.bmp
render_as jitter2.bmp
for j in jitter1 jitter2; do
    check_eq "colours of $j.bmp (single samples, no blending)" 2 "$("$BMPTOOL" colours "$SC/$j.bmp")"
    changed=$(changed_pixels batch.bmp "$j.bmp")
    [ "$changed" -ge 1 ] && [ "$changed" -le 1000 ] ||
        fail "jitter should move the rim only (1 to 1000 pixels); $j.bmp changed $changed"
done
cmp -s "$SC/jitter1.bmp" "$SC/jitter2.bmp" &&
    fail "two jittered renders came out identical; the offsets should differ between renders"
toggle jitter
render_as plain_again.bmp
same_picture "both off again" batch.bmp plain_again.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
check_eq "check buttons at exit" "antialias=0 jitter=0" \
    "$(grep '^settings' "$REPORT" | tail -n1 | grep -o 'antialias=.*')"

finish
