# Difference between the channels' pitch deviation, with True Stereo on and off.
load scripts . "/style.gp"
set output "transport-stereo.png"
set title "Left minus right pitch deviation of a 3 kHz tone (Wow & Flutter 1.00x)"
set xlabel "Time (s)"
set ylabel "Left - right deviation (%)"
set key top right horizontal
set offsets 0, 0, graph 0.2, 0
plot "transport-stereo.csv" using 1:2 with lines lt 1 title "7.5 ips, True Stereo on", \
     "" using 1:4 with lines lt 2 title "15 ips, True Stereo on", \
     "" using 1:3 with lines lt 8 lw 2 title "7.5 ips, off", "" using 1:5 with lines lt 3 dt 2 lw 2 title "15 ips, off"
