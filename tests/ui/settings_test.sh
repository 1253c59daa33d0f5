# The Intensity Scale, BSP, Size, Depth and Ambient Light controls, each shown to change the
# saved picture the way its setting should, against batch renders of the same scenes where
# the settings agree; at exit the settings hold what the sliders show, whole steps as ints.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

batch -w 150 plain.ray batch.bmp
batch -w 64 plain.ray batch64.bmp
batch -r 2 -w 64 plain.ray batch64depth2.bmp
batch -w 64 ambient.ray ambient64.bmp
cmp -s "$SC/batch64.bmp" "$SC/batch64depth2.bmp" &&
    fail "plain.ray looks the same at depths 0 and 2; the depth check would prove nothing"

REPORT=$WORK/widgets.txt
start_orv "$SC" ORV_WIDGET_REPORT="$REPORT"
load_scene plain.ray "Ray <$SC/plain.ray>"
render_as default.bmp
same_picture "the defaults against orv -w 150" batch.bmp default.bmp
move_view_aside

# Intensity Scale multiplies every sample before it is clamped.
slider intensity Right 1
render_as intensity2.bmp
"$BMPTOOL" scaled "$SC/default.bmp" "$SC/intensity2.bmp" 2 >"$WORK/scaled.txt" ||
    fail "Intensity Scale 2 does not double the default picture: $(cat "$WORK/scaled.txt")"
slider intensity Right 20
render_as intensity10.bmp
"$BMPTOOL" scaled "$SC/default.bmp" "$SC/intensity10.bmp" 10 >"$WORK/scaled.txt" ||
    fail "Intensity Scale 10 (the slider's end) does not scale the picture by 10: $(cat "$WORK/scaled.txt")"
slider intensity Left 20
render_as intensity1.bmp
same_picture "Intensity Scale back at 1" batch.bmp intensity1.bmp

# The BSP switch only chooses how hits are searched: the picture stays the same without it.
toggle bsp
render_as nobsp.bmp
same_picture "BSP Acceleration off" batch.bmp nobsp.bmp

# Size resizes the view at once and sets the width of the next render.
slider size Left 100
view=$(view_window 10)
wait_until 10 bash -c "xdotool getwindowgeometry '$view' | grep -q 'Geometry: 64x43'" ||
    fail "Size 64 should resize the view to 64x43 at once; it is $(xdotool getwindowgeometry "$view" | grep Geometry)"
render_as size64.bmp
same_picture "Size 64 against orv -w 64" batch64.bmp size64.bmp

# Depth lets the chrome ball reflect its surroundings, as -r does in batch mode.
slider depth Right 2
render_as depth2.bmp
same_picture "Depth 2 against orv -r 2 -w 64" batch64depth2.bmp depth2.bmp

# Ambient Light scales the ambient colour (0.8, 0.4, 0.2) of the ball at the picture's centre.
load_scene ambient.ray "Ray <$SC/ambient.ray>"
render_as ambient_default.bmp
same_picture "ambient.ray with the default level against orv -w 64" ambient64.bmp ambient_default.bmp
check_eq "centre at the default level 0.2" "40 20 10" "$("$BMPTOOL" pixel "$SC/ambient_default.bmp" 32 32)"
slider ambient Right 80
render_as ambient_full.bmp
check_eq "centre at Ambient Light 1" "204 102 51" "$("$BMPTOOL" pixel "$SC/ambient_full.bmp" 32 32)"
slider ambient Left 100
render_as ambient_none.bmp
check_eq "colours at Ambient Light 0" 1 "$("$BMPTOOL" colours "$SC/ambient_none.bmp")"
check_eq "centre at Ambient Light 0" "0 0 0" "$("$BMPTOOL" pixel "$SC/ambient_none.bmp" 32 32)"
slider ambient Right 50
render_as ambient_half.bmp
check_eq "centre at Ambient Light 0.5" "102 51 25" "$("$BMPTOOL" pixel "$SC/ambient_half.bmp" 32 32)"

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
check_eq "settings at exit" \
    "settings size=64 depth=2 bspEnabled=0 attenConstant=0.25 attenLinear=0.25 attenQuadratic=0.5 ambientLight=0.5 intensityScale=1 distanceScale=1.8700000047683716 antialias=0 jitter=0" \
    "$(grep '^settings' "$REPORT" | tail -n1)"
for expected in "sizeSlider .* value=64 " "depthSlider .* value=2 " "ambientLightSlider .* value=0.5 " \
    "intensityScaleSlider .* value=1 " "bspButton .* value=0 "; do
    sed -n '/^moment exit/,$p' "$REPORT" | grep -q "^$expected" ||
        fail "the widget report at exit has no line matching [$expected]"
done

finish
