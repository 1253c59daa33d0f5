# Start-up of the interactive mode: the refusal without a display, then the control window's
# title, place and widgets (geometry, labels, ranges, steps, initial values, looks, order),
# the menu with its Alt shortcuts, the hidden image view and the default settings.
. "$(dirname "$0")/ui_lib.sh"

# Without a display the program must say why instead of dying inside the toolkit.
env -u DISPLAY timeout 10 "$ORV" >"$WORK/nodisplay.out" 2>"$WORK/nodisplay.err"
status=$?
check_eq "status without a display" 1 "$status"
check_eq "message without a display" \
    "orv: cannot open the display; give a scene and an output file to render without one" \
    "$(cat "$WORK/nodisplay.err")"
DISPLAY=:65000 timeout 10 "$ORV" >"$WORK/deaddisplay.out" 2>"$WORK/deaddisplay.err"
check_eq "status with an unreachable display" 1 "$?"
check_eq "message with an unreachable display" \
    "orv: cannot open the display; give a scene and an output file to render without one" \
    "$(cat "$WORK/deaddisplay.err")"

REPORT=$WORK/widgets.txt
start_orv "$WORK" ORV_WIDGET_REPORT="$REPORT"
check_eq "control window title" "Ray <Not Loaded>" "$(window_title "$CTRL")"
eval "$(xdotool getwindowgeometry --shell "$CTRL")"
check_eq "control window place and size" "100 40 350 310" "$X $Y $WIDTH $HEIGHT"
if [ -n "$(visible_windows 'Rendered Image$')" ]; then
    fail "the image view is shown at start-up; it must wait for the first render"
fi

# The report is written right after the control window is shown.
wait_until 10 grep -q '^settings' "$REPORT" || fail "no widget report in $REPORT"
cat >"$WORK/expected.txt" <<'EOF'
moment start
window title="Ray <Not Loaded>" x=100 y=40 w=350 h=310 resizable=no shown=1 data=controls
menuBar Fl_Menu_Bar x=0 y=0 w=320 h=25
menu "&File" shortcut=none submenu
menu "&Load Scene..." shortcut=Alt+l
menu "&Save Image..." shortcut=Alt+s
menu "&Exit" shortcut=Alt+e
menu endsubmenu
menu "&Help" shortcut=none submenu
menu "&About" shortcut=Alt+a
menu endsubmenu
menu end
depthSlider Fl_Value_Slider x=10 y=30 w=180 h=20 label="Depth" min=0 max=10 step=1 value=0 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
sizeSlider Fl_Value_Slider x=10 y=55 w=180 h=20 label="Size" min=64 max=512 step=1 value=150 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
attenConstantSlider Fl_Value_Slider x=0 y=80 w=180 h=20 label="Attenuation, Constant" min=0 max=1 step=0.01 value=0.25 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
attenLinearSlider Fl_Value_Slider x=0 y=105 w=180 h=20 label="Attenuation, Linear" min=0 max=1 step=0.01 value=0.25 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
attenQuadraticSlider Fl_Value_Slider x=0 y=130 w=180 h=20 label="Attenuation, Quadratic" min=0 max=1 step=0.01 value=0.5 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
ambientLightSlider Fl_Value_Slider x=0 y=155 w=180 h=20 label="Ambient Light" min=0 max=1 step=0.01 value=0.20000000298023224 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
intensityScaleSlider Fl_Value_Slider x=0 y=180 w=180 h=20 label="Intensity Scale" min=1 max=10 step=1 value=1 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
distanceScaleSlider Fl_Value_Slider x=0 y=205 w=180 h=20 label="Distance Scale (Log10)" min=-0.99000000953674316 max=3 step=0.01 value=1.8700000047683716 type=FL_HOR_NICE_SLIDER font=FL_COURIER size=12 align=FL_ALIGN_RIGHT data=controls
antialiasButton Fl_Check_Button x=0 y=230 w=180 h=20 label="Antialias Enabled" value=0 data=controls
jitterButton Fl_Check_Button x=0 y=255 w=180 h=20 label="Jitter Enabled" value=0 data=controls
bspButton Fl_Check_Button x=0 y=280 w=180 h=20 label="BSP Acceleration Enabled" value=1 data=controls
renderButton Fl_Button x=240 y=27 w=70 h=25 label="&Render" data=controls
stopButton Fl_Button x=240 y=55 w=70 h=25 label="&Stop" data=controls
imageView title="Rendered Image" x=100 y=150 w=150 h=150 resizable=self shown=0 toplevel=1
settings size=150 depth=0 bspEnabled=1 attenConstant=0.25 attenLinear=0.25 attenQuadratic=0.5 ambientLight=0.20000000298023224 intensityScale=1 distanceScale=1.8700000047683716 antialias=0 jitter=0
EOF
if ! diff -u "$WORK/expected.txt" "$REPORT" >"$WORK/widgets.diff"; then
    fail "the widgets at start-up differ from the expected table (- expected, + seen):"
    cat "$WORK/widgets.diff" >&2
fi

# The window is really drawn: an empty spot shows the toolkit's grey.
xwd -root -silent | convert xwd:- "$WORK/start.png"
check_eq "background of an empty spot of the control window" "192 192 192" \
    "$(pixel "$WORK/start.png" 430 330)"

keys alt+e
wait_exit 10
check_eq "exit status after Alt+E" 0 "$ORV_STATUS"

finish
