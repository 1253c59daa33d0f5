# Load through the file chooser, Render, Save: the saved picture is byte for byte what batch
# mode writes for the same scene with the default settings, and the view on the screen shows
# that buffer pixel for pixel in its lower-left corner, also after the user enlarged it, hid
# it with its close box and rendered again. A failed load after a good one still renders,
# black, at aspect ratio 1. Closing the control window ends the program with status 0.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes
printf 'ORV-raytracer 2.0\n' >"$SC/broken.ray"

batch -w 150 plain.ray batch.bmp
check_eq "batch picture size" "150 100" "$("$BMPTOOL" size "$SC/batch.bmp")"

start_orv "$SC"
load_scene plain.ray "Ray <$SC/plain.ray>"
if [ -n "$(visible_windows 'Rendered Image$')" ]; then
    fail "loading a scene showed the image view; only a render does"
fi

# the view on the screen against the saved picture: <what> <view> <picture>
check_view_shows() {
    local what=$1 view=$2 picture=$3
    convert "$picture" "$WORK/picture.png"
    shoot_window "$view" "$WORK/view.png"
    local size
    size=$(identify -format '%w %h' "$WORK/picture.png")
    local w=${size% *} h=${size#* }
    eval "$(xdotool getwindowgeometry --shell "$view")"
    # The buffer's bottom row is the window's bottom row: crop the lower-left corner.
    convert "$WORK/view.png" -crop "${w}x${h}+0+$((HEIGHT - h))" +repage "$WORK/corner.png"
    local differ
    differ=$(differing_pixels "$WORK/corner.png" "$WORK/picture.png")
    check_eq "$what: pixels of the view's lower-left ${w}x${h} differing from the saved picture" \
        0 "$differ"
}

keys alt+r
view=$(view_window 10) || fail "Render did not show the image view"
wait_render_done 30
eval "$(xdotool getwindowgeometry --shell "$view")"
check_eq "view place and size for a 1.5 aspect ratio at size 150" "100 150 150 100" \
    "$X $Y $WIDTH $HEIGHT"
check_eq "view title after the render" "Rendered Image" "$(window_title "$view")"

save_as first.bmp
if ! cmp -s "$SC/first.bmp" "$SC/batch.bmp"; then
    fail "the saved picture differs from batch mode's (orv -w 150): $("$BMPTOOL" diff "$SC/batch.bmp" "$SC/first.bmp")"
fi
check_view_shows "after the render" "$view" "$SC/first.bmp"

# Enlarged by the user: the picture stays in the lower-left corner on the grey background.
xdotool windowsize "$view" 300 300
wait_until 10 bash -c "xdotool getwindowgeometry '$view' | grep -q 'Geometry: 300x300'" ||
    fail "the view did not take the size 300x300"
sleep 0.5
check_view_shows "enlarged to 300x300" "$view" "$SC/first.bmp"
for spot in "10 10" "290 150" "200 250" "299 299"; do
    set -- $spot
    seen=$(pixel "$WORK/view.png" "$1" "$2")
    case "$seen" in
        "178 178 178" | "179 179 179") ;;
        *) fail "enlarged view at ($1, $2) outside the picture: expected grey 178 or 179, saw [$seen]" ;;
    esac
done

# The close box hides the view; the next render shows it again at the render's size.
"$XCLOSE" "$view"
wait_until 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name 'Rendered Image\$' 2>/dev/null)\" ]" ||
    fail "the view's close box did not hide it"
running || fail "closing the view ended the program"
keys alt+r
view=$(view_window 10) || fail "Render after closing the view did not show it again"
wait_render_done 30
eval "$(xdotool getwindowgeometry --shell "$view")"
check_eq "view size when shown again" "150 100" "$WIDTH $HEIGHT"
save_as again.bmp
cmp -s "$SC/again.bmp" "$SC/batch.bmp" || fail "the second render's picture differs from batch mode's"
check_view_shows "shown again" "$view" "$SC/again.bmp"

# A failed load forgets the scene but not that one was loaded: Render still runs, at aspect
# ratio 1, and leaves the cleared buffer black.
load_scene broken.ray "Ray <Not Loaded>"
keys alt+r
sleep 0.3
wait_render_done 30
save_as black.bmp
check_eq "picture size after a failed load" "150 150" "$("$BMPTOOL" size "$SC/black.bmp")"
check_eq "colours in the picture after a failed load" 1 "$("$BMPTOOL" colours "$SC/black.bmp")"
check_eq "colour after a failed load" "0 0 0" "$("$BMPTOOL" pixel "$SC/black.bmp" 75 75)"

"$XCLOSE" "$CTRL"
wait_exit 10
check_eq "exit status after the control window's close box" 0 "$ORV_STATUS"
if [ -n "$(visible_windows 'Rendered Image$')" ]; then
    fail "the view is still shown after the program ended"
fi

finish
