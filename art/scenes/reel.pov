// A ten-inch aluminium tape reel: two spun flanges with three windows in the front one, a brown
// tape pack between them and a hub with three screws. Reel radius 1, hub at the origin.
//
// Shot BAND (the default) is one frame of the filmstrip: the strip of the reel from 104/280 to
// 280/280 of its radius below the hub, across its full width, turned clockwise by 2 degrees per
// frame (the clock). Declare Whole=1 for the square picture of the whole reel.
// Everything but the windows is symmetric about the hub, and the windows repeat every 120
// degrees, so a turn of 240 degrees brings back frame 0.

#include "studio.inc"
#include "reel_windows.inc"

#ifndef (Whole)
    #declare Whole = 0;
#end
#ifndef (ReelAngle)
    #declare ReelAngle = 2 * clock;
#end

#if (Whole)
    camera { orthographic location <0, 0, -30> direction z right x * 2 up y * 2 }
#else
    #declare BandTop = 104 / 280;
    camera {
        orthographic
        location <0, -(BandTop + 1) / 2, -30>
        direction z
        right x * 2
        up y * (1 - BandTop)
    }
#end

Studio(<0, 0, 0>, 1, true)

#declare PackR = 0.70;
#declare FrontZ = -0.10;   // face of the front flange
#declare RearZ = 0.02;     // face of the rear flange

// Spun aluminium: the turning marks run round the hub, so the bright streak they throw lies along
// the key light's direction whatever the reel's angle. The texture is given in studio space.
#declare LX = -0.566;
#declare LY = 0.824;
#declare SpunStreak = function(x, y, z) {
    0.50 * pow(abs((x * LX + y * LY) / max(sqrt(x * x + y * y), 0.001)), 12)
  + 0.28 * pow(abs((x * LX + y * LY) / max(sqrt(x * x + y * y), 0.001)), 2)
}
#declare Spun = texture {
    pigment {
        function { SpunStreak(x, y, z) }
        color_map { [0 rgb <0.30, 0.31, 0.33>] [0.78 rgb <0.78, 0.79, 0.81>] [1 rgb 0.92] }
    }
    normal { onion 0.015 scale 0.006 }
    finish { Aluminium }
}

#declare FrontFlange = union {
    difference {
        cylinder { <0, 0, FrontZ + 0.014>, <0, 0, FrontZ>, 0.985 }
        object { ReelWindow0 }
        object { ReelWindow1 }
        object { ReelWindow2 }
    }
    // Rolled outer lip.
    torus { 0.982, 0.013 rotate x * 90 translate <0, 0, FrontZ + 0.007> }
    // Stiffening bead around the windows.
    difference {
        torus { 0.925, 0.006 rotate x * 90 translate <0, 0, FrontZ + 0.002> }
        cylinder { <0, 0, 1>, <0, 0, -1>, 0.90 }
    }
}

#declare Hub = union {
    difference {
        cylinder { <0, 0, FrontZ + 0.005>, <0, 0, FrontZ - 0.045>, 0.30 }
        cylinder { <0, 0, 1>, <0, 0, -1>, 0.075 }
        #for (K, 0, 2)
            box { <-0.025, 0, -1>, <0.025, 0.105, 1> rotate z * (K * 120 + 60) }
        #end
        torus { 0.30, 0.02 rotate x * 90 translate <0, 0, FrontZ - 0.045> }
    }
    #for (K, 0, 2)
        difference {
            sphere { <0, 0, 0>, 0.036 scale <1, 1, 0.45> }
            box { <-0.007, -0.05, -0.05>, <0.007, 0.05, 0.05> rotate z * 20 }
            translate <0, 0.19, FrontZ - 0.045>
            rotate z * (K * 120)
            texture { pigment { rgb 0.55 } finish { Chrome } }
        }
    #end
}

#declare SpindleShadow = cylinder {
    <0, 0, 0.5>, <0, 0, FrontZ - 0.046>, 0.075
    texture { pigment { rgb 0.004 } finish { ambient 0 diffuse 0.2 } }
}

#declare Pack = cylinder {
    <0, 0, RearZ - 0.001>, <0, 0, FrontZ + 0.015>, PackR
    texture {
        pigment {
            onion
            scale 0.011
            color_map {
                [0.0 rgb <0.040, 0.022, 0.013>]
                [0.4 rgb <0.026, 0.015, 0.009>]
                [0.7 rgb <0.050, 0.029, 0.017>]
                [1.0 rgb <0.032, 0.019, 0.011>]
            }
        }
        finish { ambient 0 diffuse 0.6 specular 0.5 roughness 0.006 reflection { 0.02, 0.12 fresnel on } conserve_energy }
    }
}

#declare RearFlange = cylinder { <0, 0, RearZ + 0.012>, <0, 0, RearZ>, 0.985 }

union {
    object { FrontFlange rotate z * -ReelAngle }
    object { Hub rotate z * -ReelAngle }
    object { RearFlange }
    texture { Spun }
}
object { Pack }
object { SpindleShadow }
