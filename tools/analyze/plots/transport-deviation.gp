# Pitch deviation of a 3 kHz tone over ten seconds (left channel), per speed and Wow & Flutter amount.
load scripts . "/style.gp"
set output "transport-deviation.png"
set multiplot layout 2,1 title "Pitch deviation of a 3 kHz tone, unweighted (left channel, True Stereo on)"
set xlabel "Time (s)"
set ylabel "Deviation (%)"
set key top right horizontal
set offsets 0, 0, graph 0.2, 0
plot "transport-deviation.csv" using 1:3 with lines lt 2 title "7.5 ips, Wow & Flutter 2.00x", \
     "" using 1:2 with lines lt 1 title "7.5 ips, 1.00x"
plot "transport-deviation.csv" using 1:5 with lines lt 2 title "15 ips, Wow & Flutter 2.00x", \
     "" using 1:4 with lines lt 1 title "15 ips, 1.00x"
unset multiplot
