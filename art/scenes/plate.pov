// The whole front panel, shot straight on at three pixels per panel unit: the header strip, the
// brushed deck plate with its tape path, guides, arm, head block, pinch roller and nameplate, the
// control panel with its printing, meter faces, button tray and screws, and the wooden cheeks.
// Knobs, lamps, buttons, switches, reels and needles are not in this picture: the editor draws them.
//
// Declare Controls=1 (all off) or Controls=2 (all on) to add the lamps, buttons and switches and to
// shoot only the control area; the scene is otherwise the same, so the two pictures line up.
//
// Panel coordinates: x to the right, y downwards, as the editor lays them out. The scene's y axis
// points up, so a panel point (x, y) is <x, -y, 0>; parts stand out of the panel towards -z.

#include "studio.inc"
#include "panel.inc"

#ifndef (Controls)
    #declare Controls = 0;
#end

#macro P(X, Y) <X, -(Y), 0> #end
#macro PZ(X, Y, Z) <X, -(Y), Z> #end

#if (Controls)
    #declare ShotX = ControlArea[0];
    #declare ShotY = ControlArea[1];
    #declare ShotW = ControlArea[2];
    #declare ShotH = ControlArea[3];
#else
    #declare ShotX = 0;
    #declare ShotY = 0;
    #declare ShotW = 1020;
    #declare ShotH = 440;
#end

camera {
    orthographic
    location PZ(ShotX + ShotW / 2, ShotY + ShotH / 2, -2000)
    direction z
    right x * ShotW
    up y * ShotH
}

Studio(P(510, 220), 500, true)

// --- Shapes -------------------------------------------------------------------------------------

// A slab with rounded corners over the panel rectangle (X, Y, W, H), between depths Z0 and Z1.
#macro RoundedSlab(X, Y, W, H, R, Z0, Z1)
    #local RR = min(R, min(W, H) / 2);
    merge {
        box { PZ(X + RR, Y, Z0), PZ(X + W - RR, Y + H, Z1) }
        box { PZ(X, Y + RR, Z0), PZ(X + W, Y + H - RR, Z1) }
        cylinder { PZ(X + RR, Y + RR, Z0), PZ(X + RR, Y + RR, Z1), RR }
        cylinder { PZ(X + W - RR, Y + RR, Z0), PZ(X + W - RR, Y + RR, Z1), RR }
        cylinder { PZ(X + RR, Y + H - RR, Z0), PZ(X + RR, Y + H - RR, Z1), RR }
        cylinder { PZ(X + W - RR, Y + H - RR, Z0), PZ(X + W - RR, Y + H - RR, Z1), RR }
    }
#end

// A flat bar with round ends along the panel segment (X1, Y1)-(X2, Y2), Width wide.
#macro Bar(X1, Y1, X2, Y2, Width, Z0, Z1)
    #local A = P(X1, Y1);
    #local B = P(X2, Y2);
    #local Dir = vnormalize(B - A);
    #local N = <-Dir.y, Dir.x, 0> * Width / 2;
    merge {
        cylinder { A + z * Z0, A + z * Z1, Width / 2 }
        cylinder { B + z * Z0, B + z * Z1, Width / 2 }
        prism {
            linear_sweep linear_spline -(Z0), -(Z1), 5,
            <(A + N).x, (A + N).y>, <(B + N).x, (B + N).y>, <(B - N).x, (B - N).y>,
            <(A - N).x, (A - N).y>, <(A + N).x, (A + N).y>
            rotate x * -90
        }
    }
#end

// A polished post cap: a low dome of radius R on a short collar.
#macro ChromeCap(X, Y, R, Height)
    union {
        cylinder { PZ(X, Y, 0.5), PZ(X, Y, -Height * 0.55), R * 0.96 }
        intersection {
            sphere { <0, 0, 0>, 1 scale <R, R, Height * 0.6> translate PZ(X, Y, -Height * 0.45) }
            plane { z, -Height * 0.45 + 0.01 }
        }
        torus { R * 0.55, R * 0.018 + 0.08 rotate x * 90 translate PZ(X, Y, -Height * 1.0) }
        cylinder { PZ(X, Y, -Height * 0.9), PZ(X, Y, -Height * 1.1), R * 0.13
            texture { pigment { rgb 0.02 } finish { SatinBlack } } }
        texture { pigment { rgb <0.80, 0.81, 0.83> } finish { Chrome } }
    }
#end

// A domed screw head with a tilted cross slot.
#macro Screw(X, Y, R)
    #local S = 0.62 * R;
    difference {
        intersection {
            sphere { <0, 0, 0>, 1 scale <R, R, R * 0.45> }
            plane { z, 0 }
        }
        box { <-R * 1.2, -0.13 * R, -R>, <R * 1.2, 0.13 * R, R> rotate z * -19.3 }
        box { <-R * 1.2, -0.13 * R, -R>, <R * 1.2, 0.13 * R, R> rotate z * (90 - 19.3) }
        translate PZ(X, Y, 0)
        texture { pigment { rgb <0.55, 0.56, 0.58> } finish { Aluminium } normal { bumps 0.05 scale 0.3 } }
    }
#end

// --- Materials ----------------------------------------------------------------------------------

#declare PrintLayer = texture {
    pigment {
        image_map { png "print.png" interpolate 2 once }
        scale <1020, 440, 1>
        translate <0, -440, 0>
    }
    finish { ambient 0 diffuse 0.72 specular 0.1 roughness 0.01 }
}

#declare HeaderTexture = texture {
    pigment { rgb 0.016 }
    normal { granite 0.06 scale 0.6 }
    finish { SatinBlack }
}

#declare PanelTexture = texture {
    pigment {
        gradient y
        color_map { [0 rgb 0.027] [1 rgb 0.047] }
        scale 234
        translate -432 * y
    }
    normal { granite 0.05 scale 0.45 }
    finish { ambient 0 diffuse 0.75 specular 0.2 roughness 0.01 reflection { 0.01, 0.04 fresnel on } conserve_energy }
}

// Brushed aluminium: long horizontal strokes of slightly different brightness.
#declare DeckTexture = texture {
    pigment {
        gradient y
        pigment_map {
            [0 bozo color_map { [0 rgb 0.44] [1 rgb 0.47] } scale <40, 0.08, 1>]
            [0.5 bozo color_map { [0 rgb 0.64] [1 rgb 0.68] } scale <40, 0.08, 1>]
            [1 bozo color_map { [0 rgb 0.74] [1 rgb 0.78] } scale <40, 0.08, 1>]
        }
        scale 166
        translate -198 * y
    }
    normal { bumps 0.03 scale <30, 0.04, 1> }
    finish { ambient 0 diffuse 0.75 specular 0.25 roughness 0.03 reflection { 0.04 metallic } }
}

#declare WoodTexture = texture {
    pigment {
        wood
        turbulence 0.035
        octaves 4
        color_map {
            [0.00 rgb <0.068, 0.018, 0.0065>]
            [0.55 rgb <0.150, 0.052, 0.018>]
            [0.80 rgb <0.250, 0.072, 0.020>]
            [1.00 rgb <0.068, 0.018, 0.0065>]
        }
        scale <3.5, 3.5, 1>
        rotate x * 90
        scale <1, 40, 1>
    }
    normal { wood 0.12 turbulence 0.035 scale <3.5, 3.5, 1> rotate x * 90 scale <1, 40, 1> }
    finish { ambient 0 diffuse 0.7 specular 0.35 roughness 0.02 reflection { 0.01, 0.06 fresnel on } conserve_energy }
}

#declare Brushed = texture {
    pigment { rgb <0.50, 0.51, 0.53> }
    normal { bumps 0.05 scale <8, 0.05, 1> }
    finish { Aluminium }
}

#declare TapeTexture = texture {
    pigment { rgb <0.043, 0.023, 0.012> }
    finish { ambient 0 diffuse 0.6 specular 0.3 roughness 0.02 }
}

// --- The panel ----------------------------------------------------------------------------------

// Header strip with the product name; a dark reveal under it.
box { PZ(0, 0, -2.5), PZ(1020, 31.4, 4) texture { HeaderTexture } texture { PrintLayer } }
box { PZ(0, 31.4, -0.5), PZ(1020, 32.2, 4) texture { pigment { rgb 0 } finish { SatinBlack } } }

// Deck plate.
box { PZ(24, 32, 0), PZ(996, 198, 4) texture { DeckTexture } }

// Bright lip along the deck's lower edge.
box {
    PZ(24, 193, -1.2), PZ(996, 198, 4)
    texture {
        pigment { gradient y color_map { [0 rgb 0.30] [1 rgb 0.88] } scale 5 translate -198 * y }
        finish { Chrome }
    }
}

// Control panel, a painted plate standing a little proud of the deck, with a tray for the buttons.
difference {
    box { PZ(24, 198, -1.5), PZ(996, 432, 4) }
    object { RoundedSlab(ButtonBezel[0], ButtonBezel[1], ButtonBezel[2], ButtonBezel[3], 4, -2, 0.5) }
    // Slots of the switches.
    #for (I, 0, SwitchCount - 1)
        object { RoundedSlab(Switches[I][0], Switches[I][1], Switches[I][2], Switches[I][3], 3, -2, 2.5) }
    #end
    // The meters sit in openings of the plate.
    box { PZ(RecMeter[0] + 1, RecMeter[1] + 1, -2), PZ(RecMeter[0] + RecMeter[2] - 1, RecMeter[1] + RecMeter[3] - 1, 1) }
    box { PZ(PlayMeter[0] + 1, PlayMeter[1] + 1, -2), PZ(PlayMeter[0] + PlayMeter[2] - 1, PlayMeter[1] + PlayMeter[3] - 1, 1) }
    texture { PanelTexture }
    texture { PrintLayer }
}
// Floor of the button tray and of the switch slots.
box { PZ(ButtonBezel[0], ButtonBezel[1], 0.45), PZ(ButtonBezel[0] + ButtonBezel[2], ButtonBezel[1] + ButtonBezel[3], 1)
    texture { pigment { rgb 0.007 } normal { granite 0.05 scale 0.5 } finish { SatinBlack } } texture { PrintLayer } }
#for (I, 0, SwitchCount - 1)
    #local X = Switches[I][0];
    #local Y = Switches[I][1];
    box { PZ(X, Y, 2.45), PZ(X + Switches[I][2], Y + Switches[I][3], 3) texture { pigment { rgb 0.004 } finish { SatinBlack } } }
#end

// Wooden cheeks with rounded front edges, and the dark foot strip.
#for (I, 0, 1)
    #local X0 = (I = 0 ? 0 : 996);
    intersection {
        box { PZ(X0, 32, -4), PZ(X0 + 24, 440, 4) }
        cylinder { PZ(X0 + 12, -10, 90), PZ(X0 + 12, 500, 90), 94.5 scale <1, 1, 1> }
        texture { WoodTexture translate <I * 37, I * 113, 0> }
    }
#end
box { PZ(24, 432, -1.5), PZ(996, 440, 4) texture { pigment { rgb 0.007 } finish { SatinBlack } } }

// Corner screws of the control panel.
Screw(40, 214, 8) Screw(980, 214, 8) Screw(40, 418, 8) Screw(980, 418, 8)

// --- Meters -------------------------------------------------------------------------------------

#macro Meter(M, F)
    union {
        // Black bezel with a bevelled lip around the face window.
        difference {
            RoundedSlab(M[0], M[1], M[2], M[3], 4, 1, -3.5)
            box { PZ(F[0], F[1], -5), PZ(F[0] + F[2], F[1] + F[3], 2) }
            texture { pigment { rgb 0.006 } finish { BlackPlastic } }
        }
        difference {
            box { PZ(M[0] + 1.5, M[1] + 1.5, -3.5), PZ(M[0] + M[2] - 1.5, M[1] + M[3] - 1.5, -3.9) }
            box { PZ(F[0] - 2.2, F[1] - 2.2, -5), PZ(F[0] + F[2] + 2.2, F[1] + F[3] + 2.2, 2) }
            texture { pigment { rgb 0.03 } finish { BlackPlastic } }
        }
        // Face lit from behind.
        box {
            PZ(F[0], F[1], 0), PZ(F[0] + F[2], F[1] + F[3], 0.5)
            texture {
                pigment { image_map { png "vu.png" interpolate 2 once } scale <1020, 440, 1> translate <0, -440, 0> }
                finish { ambient 0 diffuse 0.35 emission 0.72 }
            }
        }
        // Housing of the needle pivot across the bottom of the face.
        box {
            PZ(F[0], F[1] + 0.83 * F[3], -1.2), PZ(F[0] + F[2], F[1] + F[3], 0)
            texture {
                pigment { gradient y color_map { [0 rgb 0.0045] [1 rgb 0.042] } scale 0.17 * F[3]
                          translate -(F[1] + F[3]) * y }
                finish { BlackPlastic }
            }
        }
    }
#end

Meter(RecMeter, RecMeterFace)
Meter(PlayMeter, PlayMeterFace)

// --- Deck ---------------------------------------------------------------------------------------
// Parts are placed in deck coordinates (the deck's top left is the origin), as the deck draws
// them. The arm, the arm guide, the head block and its top post fill the outlines that the deck
// repaints in front of the reels, so they are whole wherever the reels pass behind them.

#declare DX = Deck[0];
#declare DY = Deck[1];

union {
    // Tape path, standing off the plate between the guides.
    #local Tape = array[6][4] {
        {196, 60, 334, 66}, {356, 54, 370, 62}, {602, 70, 620, 66},
        {640, 73, 716, 117}, {727, 116, 732, 34}, {729, 24, 774, 27}
    }
    #for (I, 0, 5)
        object { Bar(DX + Tape[I][0], DY + Tape[I][1], DX + Tape[I][2], DY + Tape[I][3], 2.2, -3, -7) texture { TapeTexture } }
    #end

    // Tension arm with its pivot post and guide.
    object { Bar(DX + 296, DY + 12, DX + 338, DY + 46, 16, -2, -5) texture { Brushed } }
    object { ChromeCap(DX + 296, DY + 12, 9, 9) }
    cylinder { PZ(DX + 338, DY + 46, -2), PZ(DX + 338, DY + 46, -6), 24 texture { pigment { rgb 0.02 } finish { SatinBlack } } }
    object { ChromeCap(DX + 338, DY + 46, 20, 11) }

    // Capstan guide and the pinch roller.
    object { ChromeCap(DX + 633, DY + 56, 17, 10) }
    cylinder { PZ(DX + 666, DY + 104, 0), PZ(DX + 666, DY + 104, -8), 30
        texture { pigment { rgb 0.012 } normal { granite 0.08 scale 0.8 } finish { Rubber } } }
    torus { 29.2, 0.8 rotate x * 90 translate PZ(DX + 666, DY + 104, -8) texture { pigment { rgb 0.02 } finish { Rubber } } }
    object { ChromeCap(DX + 666, DY + 104, 24, 14) translate -z * 6 }

    // Head block: a polished cover on a dark base, a post at its top and a screw at its foot.
    object { Bar(DX + 726, DY + 30, DX + 776, DY + 118, 16, -1, -3) texture { pigment { rgb 0.01 } finish { SatinBlack } } }
    object { Bar(DX + 726, DY + 30, DX + 776, DY + 118, 10.5, -3, -7)
        texture {
            pigment { rgb <0.58, 0.59, 0.61> }
            normal { bumps 0.05 scale <0.05, 8, 1> rotate z * -29.6 }
            finish { Aluminium }
        }
    }
    object { ChromeCap(DX + 726, DY + 30, 11, 10) }
    object { Screw(DX + 776, DY + 118, 6) translate -z * 7 }

    // Small guide by the head, and a plate screw.
    object { ChromeCap(DX + 722, DY + 118, 7, 8) }
    Screw(DX + 616, DY + 146, 8)

    // Nameplate: a bright frame round a black badge (the badge's printing is in the print layer).
    difference {
        object { RoundedSlab(DX + 368, DY + 8, 236, 118, 10, 0, -3) }
        object { RoundedSlab(DX + 373, DY + 13, 226, 108, 7, -2.2, -4) }
        texture {
            pigment { gradient y color_map { [0 rgb 0.25] [1 rgb 0.90] } scale 118 translate -(DY + 126) * y }
            normal { bumps 0.04 scale <12, 0.06, 1> }
            finish { Aluminium }
        }
    }
    object {
        RoundedSlab(DX + 373, DY + 13, 226, 108, 7, -1, -2.2)
        texture { pigment { rgb 0.008 } finish { SatinBlack } }
        texture { PrintLayer }
    }
}

// --- Controls (only in the control-area shots) ---------------------------------------------------

#if (Controls)
    #include "controls.inc"
#end
