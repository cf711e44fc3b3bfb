# Output against the chain's own linear response over one period: under-bias opens a hysteresis loop.
# The right panel takes the linear part away, so that the loop's opening shows at a readable scale.
load scripts . "/style.gp"
set output "hysteresis-loop.png"
set multiplot layout 1,2 title "One period of 200 Hz at 0 dBFS (15 ips, Classic, transport off)"
set xlabel "Linear reference (same settings at -40 dBFS, +40 dB)"
set key top left
set ylabel "Output"
set size ratio -1
set xrange [-1.3:1.3]
set yrange [-1.3:1.3]
plot "hysteresis-loop.csv" using 3:4 with lines lt 2 lw 3, "" using 1:2 with lines lt 1 lw 2, \
     "" using 5:6 with lines lt 3 lw 1.5, x with lines dt 3 lc rgb "#909090" title "unity"
set size noratio
set autoscale y
set ylabel "Output - linear reference"
plot "hysteresis-loop.csv" using 3:($4-$3) with lines lt 2 lw 3 title "bias 0", \
     "" using 1:($2-$1) with lines lt 1 lw 2 title "bias -1", "" using 5:($6-$5) with lines lt 3 lw 1.5 title "bias +1"
unset multiplot
