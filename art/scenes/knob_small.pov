// The small trim knob: turned aluminium with a knurled shoulder, a spun face and an engraved
// black pointer line. Knob radius 1; the frame is exactly the knob's diameter.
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

#declare FaceR = 0.78;
#declare BodyTop = 0.42;
#declare FaceTop = 0.50;

#declare Metal = texture {
    pigment { rgb <0.55, 0.56, 0.58> }
    finish { Aluminium }
}

// Spun face: the turning grooves are concentric, so their bright streak lies along the direction of
// the key light and stays there while the knob turns. It is therefore given in studio space.
#declare LX = -0.566;
#declare LY = 0.824;
#declare SpunStreak = function(x, y, z) {
    0.55 * pow(abs((x * LX + y * LY) / max(sqrt(x * x + y * y), 0.001)), 10)
  + 0.25 * pow(abs((x * LX + y * LY) / max(sqrt(x * x + y * y), 0.001)), 2)
}
#declare Spun = texture {
    pigment {
        function { SpunStreak(x, y, z) }
        color_map { [0 rgb <0.36, 0.37, 0.39>] [0.8 rgb <0.86, 0.87, 0.89>] [1 rgb 0.95] }
    }
    normal { onion 0.02 scale 0.04 }
    finish { Aluminium }
}

#declare Body = difference {
    merge {
        cylinder { <0, 0, 0.05>, <0, 0, -BodyTop + 0.12>, 0.995 }
        cone { <0, 0, -BodyTop + 0.12>, 0.995, <0, 0, -BodyTop>, FaceR + 0.02 }
    }
    // 40 knurls through the rim and shoulder.
    #for (J, 0, 39)
        union {
            cylinder { <0, 0.75, -BodyTop - 0.031>, <0, 1.10, -BodyTop + 0.185>, 0.034 }
            cylinder { <0, 1.025, -1>, <0, 1.025, 1>, 0.045 }
            rotate z * (J * 360 / 40 + 360 / 80)
        }
    #end
    texture { Metal }
}

// The engraved pointer groove along +y (knob at 12 o'clock) and its black filling.
#declare Groove = box { <-0.05, 0.078, -FaceTop - 0.1>, <0.05, 0.95, -FaceTop + 0.03> }
#declare Filling = box {
    <-0.05, 0.078, -FaceTop + 0.006>, <0.05, 0.95, -FaceTop + 0.04>
    texture { pigment { rgb 0.01 } finish { BlackPlastic } }
}

union {
    object { Body rotate z * -KnobAngle }
    difference {
        cylinder { <0, 0, -BodyTop + 0.01>, <0, 0, -FaceTop>, FaceR }
        object { Groove rotate z * -KnobAngle }
        texture { Spun }
    }
    object { Filling rotate z * -KnobAngle }
}
