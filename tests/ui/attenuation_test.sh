# The distance attenuation controls. A far scene is dimmed by the defaults, and with Depth 3
# and the attenuation at constant 1, linear 0, quadratic 0 it renders exactly as
# orv -r 3 -w 150 does. On a scene at middle distance, raising any coefficient darkens the
# picture and lowering one brightens it, all three at 0 switch attenuation off, and the
# Distance Scale moves the distance where the falloff starts.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

batch -w 150 distant.ray distant.bmp
batch -r 3 -w 150 distant.ray distant_depth3.bmp
batch -w 150 middle.ray middle.bmp
cmp -s "$SC/distant.bmp" "$SC/distant_depth3.bmp" &&
    fail "distant.ray looks the same at depths 0 and 3; the depth check would prove nothing"

REPORT=$WORK/widgets.txt
start_orv "$SC" ORV_WIDGET_REPORT="$REPORT"

# The untouched defaults first: every later picture is compared with this one.
load_scene middle.ray "Ray <$SC/middle.ray>"
render_as middle_default.bmp
relation "middle.ray with the default attenuation against batch mode" middle.bmp \
    middle_default.bmp darker
move_view_aside

slider constant Right 75
render_as constant_up.bmp
relation "Attenuation, Constant 0.25 -> 1" middle_default.bmp constant_up.bmp darker
slider constant Left 75

slider linear Right 75
render_as linear_up.bmp
relation "Attenuation, Linear 0.25 -> 1" middle_default.bmp linear_up.bmp darker
slider linear Left 75

slider quadratic Left 50
render_as quadratic_down.bmp
relation "Attenuation, Quadratic 0.5 -> 0" middle_default.bmp quadratic_down.bmp brighter
slider quadratic Right 50

# Each slider is back at its start value, set by its own callback this time.
render_as middle_again.bmp
same_picture "the default coefficients set again with the sliders" middle_default.bmp \
    middle_again.bmp

# Distance Scale 3 puts the unit at 1000 scene units, beyond every distance of the scene, so
# nothing is attenuated; 1.37 brings the falloff closer than the default 1.87 does.
slider distance Right 150
render_as distance_max.bmp
same_picture "Distance Scale 3 against batch mode" middle.bmp distance_max.bmp
slider distance Left 163
render_as distance_low.bmp
relation "Distance Scale 1.87 -> 1.37" middle_default.bmp distance_low.bmp darker
slider distance Right 50
render_as distance_again.bmp
same_picture "Distance Scale set to 1.87 again" middle_default.bmp distance_again.bmp

# The far scene is dimmed by the defaults; with Depth 3 and the attenuation at constant 1,
# linear 0, quadratic 0 it renders as batch mode does.
load_scene distant.ray "Ray <$SC/distant.ray>"
render_as distant_default.bmp
relation "distant.ray with the default attenuation against batch mode" distant.bmp \
    distant_default.bmp darker
slider depth Right 3
slider constant Right 75
slider linear Left 30
slider quadratic Left 60
render_as distant_flat.bmp
same_picture "distant.ray at Depth 3 and attenuation 1, 0, 0 against orv -r 3 -w 150" \
    distant_depth3.bmp distant_flat.bmp

# All three coefficients 0: a zero denominator means no attenuation at all.
slider constant Left 110
load_scene middle.ray "Ray <$SC/middle.ray>"
slider depth Left 3
render_as all_zero.bmp
same_picture "all attenuation coefficients 0 against batch mode" middle.bmp all_zero.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"
check_eq "settings at exit" \
    "settings size=150 depth=0 bspEnabled=1 attenConstant=0 attenLinear=0 attenQuadratic=0 ambientLight=0.20000000298023224 intensityScale=1 distanceScale=1.8700000000000001 antialias=0 jitter=0" \
    "$(grep '^settings' "$REPORT" | tail -n1)"

finish
