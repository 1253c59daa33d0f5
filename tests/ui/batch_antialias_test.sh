# An antialiased batch render (-a) and Save Image after an antialiased render in the window
# write the same bytes when the window's settings are those of batch mode. distant.ray is lit
# from far away, so it also takes the attenuation at constant 1, linear 0, quadratic 0 and
# Depth 3 to match orv -a -r 3; plain.ray matches at the defaults, here at Size 64.
. "$(dirname "$0")/ui_lib.sh"
build_tools
prepare_scenes

batch -a -r 3 -w 150 distant.ray distant_aa.bmp
batch -r 3 -w 150 distant.ray distant.bmp
batch -a -w 64 plain.ray plain_aa64.bmp
cmp -s "$SC/distant.bmp" "$SC/distant_aa.bmp" &&
    fail "-a changed nothing in distant.ray; the comparison would prove nothing"

start_orv "$SC"
load_scene distant.ray "Ray <$SC/distant.ray>"
render_as first.bmp
move_view_aside
slider constant Right 75
slider linear Left 25
slider quadratic Left 50
slider depth Right 3
render_as distant_window.bmp
same_picture "the window at the batch settings against orv -r 3 -w 150" distant.bmp \
    distant_window.bmp
toggle antialias
render_as distant_window_aa.bmp
same_picture "antialiased in the window against orv -a -r 3 -w 150" distant_aa.bmp \
    distant_window_aa.bmp

load_scene plain.ray "Ray <$SC/plain.ray>"
slider depth Left 3
slider size Left 100
render_as plain_window_aa64.bmp
same_picture "antialiased at Size 64 against orv -a -w 64" plain_aa64.bmp plain_window_aa64.bmp

keys alt+e
wait_exit 10
check_eq "exit status" 0 "$ORV_STATUS"

finish
