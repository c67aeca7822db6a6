formula 'k' do
version '1'
name 'k'
end