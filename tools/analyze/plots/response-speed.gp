# Small-signal response per tape speed: low cut, head bump, dip and high cut of the reproduce head.
load scripts . "/style.gp"
set output "response-speed.png"
set title "Frequency response per tape speed (-40 dBFS, 48 kHz, transport off, all adjustments at 0 dB)"
set logscale x
set xrange [10:22000]
set yrange [-12:4]
set xlabel "Frequency (Hz)"
set ylabel "Gain (dB)"
set key bottom center
plot "response-speed.csv" using 1:2 with lines title "7.5 ips", "" using 1:3 with lines title "15 ips"
