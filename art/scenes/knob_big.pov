// The big black gain knob: a fluted skirt under a tall cap with a dished top, an ivory pointer
// line and a square pointer paddle. Knob radius 1; the frame is exactly the knob's diameter.
// Frame k of the filmstrip (the clock) turns it clockwise to 225 + 270 k / 127 degrees from 12
// o'clock; declare KnobAngle on the command line for a single picture.

#include "studio.inc"

#ifndef (KnobAngle)
    #declare KnobAngle = 225 + 270 * clock / 127;
#end

camera {
    orthographic
    location <0, 0, -30>
    direction z
    right x * 2
    up y * 2
}

Studio(<0, 0, 0>, 1, true)

#declare SkirtTop = 0.22;   // height of the skirt where it meets the cap
#declare CapTop = 0.70;
#declare CapR = 0.74;

// Pointer line and paddle, painted through the whole knob along its axis (knob at 12 o'clock).
#declare PointerFunction = function(x, y, z) {
    select(y - 0.15, 0, select(0.965 - y, 0,
        max(abs(x) < 0.042, abs(x) < 0.12 & abs(y - 0.62) < 0.12)))
}

#declare KnobPigment = pigment {
    function { PointerFunction(x, y, z) }
    color_map { [0 rgb 0.022] [0.5 rgb 0.022] [0.5 rgb <0.80, 0.78, 0.72>] [1 rgb <0.80, 0.78, 0.72>] }
}

// Turned-plastic grain on the cap top: fine rings around the axis catch the key light.
#declare Turning = normal { onion 0.03 scale 0.02 }

#declare Skirt = difference {
    merge {
        cylinder { <0, 0, 0.05>, <0, 0, -0.07>, 0.995 }
        cone { <0, 0, -0.07>, 0.995, <0, 0, -SkirtTop>, CapR + 0.04 }
    }
    // 32 flutes around the skirt, like the ribs of a moulded knob.
    #for (J, 0, 31)
        cylinder {
            <0, 0.70, -0.276>, <0, 1.10, 0.003>, 0.042
            rotate z * (J * 360 / 32 + 360 / 64)
        }
    #end
}

#declare Cap = merge {
    cylinder { <0, 0, -SkirtTop + 0.01>, <0, 0, -CapTop + 0.09>, CapR }
    cylinder { <0, 0, -CapTop + 0.09>, <0, 0, -CapTop>, CapR - 0.09 }
    torus { CapR - 0.09, 0.09 rotate x * 90 translate <0, 0, -CapTop + 0.09> }
}

#declare CapTopDish = sphere { <0, 0, -CapTop - 3.2>, 3.23 }

#declare Knob = union {
    object { Skirt }
    difference {
        object { Cap }
        object { CapTopDish }
        texture {
            pigment { KnobPigment }
            normal { Turning }
            finish { SatinBlack }
        }
    }
    texture {
        pigment { KnobPigment }
        finish { BlackPlastic }
    }
}

object { Knob rotate z * -KnobAngle }
